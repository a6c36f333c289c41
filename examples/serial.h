/* Polling serial output shared by the examples. Each byte is written first
   and then waited for, so the last byte has left when a program ends. */
#ifndef EXAMPLES_SERIAL_H
#define EXAMPLES_SERIAL_H

#include <8052.h>

/* 9600 baud at 11.0592 MHz from timer 1 in 8-bit auto-reload mode. */
#define SERIAL_T1_RELOAD 0xFD
/* 9600 baud at 11.0592 MHz from timer 2 as baud generator. */
#define SERIAL_T2_RELOAD 0xFFDC

static void serial_init_timer1(void)
{
    SCON = 0x50; /* mode 1, receiver on */
    TMOD = (TMOD & 0x0F) | 0x20;
    TH1 = SERIAL_T1_RELOAD;
    TL1 = SERIAL_T1_RELOAD;
    TR1 = 1;
}

static void serial_putc(char c)
{
    SBUF = c;
    while (!TI)
        ;
    TI = 0;
}

static void serial_puts(const char *s)
{
    while (*s)
        serial_putc(*s++);
}

static void serial_puthex(unsigned int v)
{
    static const char digits[] = "0123456789ABCDEF";
    serial_putc(digits[(v >> 12) & 15]);
    serial_putc(digits[(v >> 8) & 15]);
    serial_putc(digits[(v >> 4) & 15]);
    serial_putc(digits[v & 15]);
}

static void serial_putdec(unsigned int v)
{
    char buf[6];
    unsigned char n = 0;
    do {
        buf[n++] = '0' + (v % 10);
        v /= 10;
    } while (v);
    while (n)
        serial_putc(buf[--n]);
}

#endif
