/* Reads port 1 and echoes it on UART 0 whenever its pins change (tlvsim:
   PORT1 = 0x0F); ends when all pins are low. */
#include "serial.h"

void ready(void)
{
}

void reported(void)
{
}

static void report(unsigned char v)
{
    serial_puts("P1 = 0x");
    serial_putc("0123456789ABCDEF"[v >> 4]);
    serial_putc("0123456789ABCDEF"[v & 15]);
    serial_puts(P1_0 ? " pin 0 high\r\n" : " pin 0 low\r\n");
    reported();
}

void main(void)
{
    unsigned char last;
    serial_init_timer1();
    last = P1;
    report(last);
    ready();
    while (last != 0) {
        unsigned char now = P1;
        if (now != last) {
            last = now;
            report(last);
        }
    }
    serial_puts("bye\r\n");
    EA = 0;
    while (1)
        ;
}
