/* Counts falling edges on INT0 (edge mode) and INT5, driven from outside
   (tlvsim: EXTINT = 0x7E, EXTINT = 0x7F, ...), and reports each count. Ends
   after five edges. */
#include "serial.h"
#include "tlv51.h"

volatile unsigned char int0_count;
volatile unsigned char int5_count;

void ready(void)
{
}

void reported(void)
{
}

void int0_isr(void) __interrupt(0)
{
    int0_count++;
}

/* INT5's flag is not cleared on entry: the routine clears it. */
void int5_isr(void) __interrupt(10)
{
    EIF &= ~INT5_BIT;
    int5_count++;
}

static void report(const char *name, unsigned char count)
{
    serial_puts(name);
    serial_putdec(count);
    serial_puts("\r\n");
    reported();
}

void main(void)
{
    unsigned char seen0 = 0, seen5 = 0;
    serial_init_timer1();
    IT0 = 1;
    EX0 = 1;
    EIE |= INT5_BIT;
    EA = 1;
    ready();
    while (seen0 + seen5 < 5) {
        if (int0_count != seen0) {
            seen0 = int0_count;
            report("INT0 ", seen0);
        }
        if (int5_count != seen5) {
            seen5 = int5_count;
            report("INT5 ", seen5);
        }
    }
    serial_puts("done\r\n");
    EA = 0;
    while (1)
        ;
}
