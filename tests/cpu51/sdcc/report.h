/* What the regression programs share: a polled serial line for the result
   and the end a runner recognises (interrupts off, a jump to itself). */
#ifndef REPORT_H
#define REPORT_H

#include <8052.h>

static void report_putc(char c)
{
    SBUF = c;
    while (!TI)
        ;
    TI = 0;
}

static void report_check(const char *name, unsigned char ok)
{
    while (*name)
        report_putc(*name++);
    report_putc(ok ? '+' : '-');
}

static void report_end(void)
{
    report_putc('\n');
    EA = 0;
    while (1)
        ;
}

#endif
