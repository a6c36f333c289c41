/* Prints a greeting through the UART. */
#include "serial.h"

unsigned char greetings;

/* Reached before the first byte goes out; simulators compare up to here. */
void marker(void)
{
}

void greet(void)
{
    serial_puts("Hello from the TLV51!\r\n");
    greetings++;
}

void main(void)
{
    serial_init_timer1();
    marker();
    greet();
    while (1)
        ;
}
