/* Sends every received byte straight back. */
#include "serial.h"

unsigned int echoed;

void marker(void)
{
}

char serial_getc(void)
{
    while (!RI)
        ;
    RI = 0;
    return SBUF;
}

void main(void)
{
    serial_init_timer1();
    marker();
    while (1) {
        serial_putc(serial_getc());
        echoed++;
    }
}
