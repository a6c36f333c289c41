/* UART at 9600 baud with timer 1 as baud generator: prints a short table. */
#include "serial.h"

unsigned char lines_sent;

void marker(void)
{
}

void print_square(unsigned char n)
{
    serial_putdec(n);
    serial_puts(" squared is ");
    serial_putdec((unsigned int)n * n);
    serial_puts("\r\n");
    lines_sent++;
}

void main(void)
{
    unsigned char n;
    serial_init_timer1();
    marker();
    for (n = 1; n <= 4; n++)
        print_square(n);
    while (1)
        ;
}
