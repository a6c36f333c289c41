/* A timer-2 routine in register bank BANK interrupts code that keeps values
   in registers; neither side may see the other's registers change. */
#include "report.h"

#ifndef BANK
#define BANK 0
#endif

volatile unsigned char hits;
volatile unsigned int isr_sum;

void timer2_isr(void) __interrupt(5) __using(BANK)
{
    unsigned char i;
    unsigned int s = 0;
    TF2 = 0;
    for (i = 0; i < 7; i++)
        s += i * hits;
    isr_sum += s;
    hits++;
}

unsigned int mix(unsigned char a, unsigned char b, unsigned char c)
{
    unsigned char i;
    unsigned int acc = 0;
    for (i = 0; i < 10; i++) {
        acc += a * i + b;
        TF2 = 1; /* taken between any two instructions from here */
        acc ^= c;
    }
    return acc;
}

void main(void)
{
    unsigned int r;
    ET2 = 1;
    EA = 1;
    r = mix(3, 5, 0x21);
    report_check("mix", r == 0x00F9);
    report_check("hits", hits == 10);
    report_check("isr", isr_sum == 21 * 45);
    report_end();
}
