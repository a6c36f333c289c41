/* UART at 9600 baud with timer 2 as baud generator. */
#include "serial.h"

unsigned char baud_source = 2;

void marker(void)
{
}

void serial_init_timer2(void)
{
    SCON = 0x50;
    RCAP2H = SERIAL_T2_RELOAD >> 8;
    RCAP2L = SERIAL_T2_RELOAD & 0xFF;
    TH2 = SERIAL_T2_RELOAD >> 8;
    TL2 = SERIAL_T2_RELOAD & 0xFF;
    T2CON = 0x34; /* RCLK, TCLK, TR2 */
}

void main(void)
{
    serial_init_timer2();
    marker();
    serial_puts("UART clocked by timer ");
    serial_putdec(baud_source);
    serial_puts("\r\n");
    while (1)
        ;
}
