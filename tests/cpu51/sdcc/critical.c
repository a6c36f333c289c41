/* A critical section holds off an interrupt its body raises (timer 2 here),
   which is taken once the section ends; a critical function leaves EA as it
   found it. */
#include "report.h"

volatile unsigned char hits;

void timer2_isr(void) __interrupt(5)
{
    TF2 = 0;
    hits++;
}

unsigned char critical_read(void) __critical
{
    TF2 = 1;
    return hits;
}

void main(void)
{
    unsigned char seen;
    ET2 = 1;
    EA = 1;
    __critical
    {
        TF2 = 1;
        seen = hits;
    }
    report_check("a", seen == 0 && hits == 1);
    seen = critical_read();
    report_check("b", seen == 1 && hits == 2 && EA == 1);
    EA = 0;
    seen = critical_read();
    report_check("c", seen == 2 && hits == 2 && EA == 0 && TF2 == 1);
    TF2 = 0;
    report_end();
}
