/* Counts timer 0 interrupts (mode 1, 1000 machine cycles each) and reports
   the first five. */
#include "serial.h"

#define TICK_RELOAD (65536 - 1000)

volatile unsigned char ticks;

void marker(void)
{
}

void timer0_isr(void) __interrupt(1)
{
    TH0 = TICK_RELOAD >> 8;
    TL0 = TICK_RELOAD & 0xFF;
    ticks++;
}

void start_ticks(void)
{
    TMOD = (TMOD & 0xF0) | 0x01;
    TH0 = TICK_RELOAD >> 8;
    TL0 = TICK_RELOAD & 0xFF;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
}

void main(void)
{
    unsigned char n;
    serial_init_timer1();
    marker();
    start_ticks();
    for (n = 1; n <= 5; n++) {
        while (ticks < n)
            ;
        serial_puts("tick ");
        serial_putdec(n);
        serial_puts("\r\n");
    }
    EA = 0;
    while (1)
        ;
}
