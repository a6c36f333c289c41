/* Arms the watchdog reset and never restarts it: the chip is reset after
   131072 + 512 clocks and starts again, finding WTRF set. */
#include "serial.h"
#include "tlv51.h"

volatile unsigned int spins;

void main(void)
{
    serial_init_timer1();
    if (WTRF) {
        /* The reset left the watchdog armed: disarm it before the slow print. */
        TIMED_ACCESS();
        WDCON = 0;
        serial_puts("watchdog reset\r\n");
        EA = 0;
        while (1)
            ;
    }
    serial_puts("armed\r\n");
    TIMED_ACCESS();
    EWT = 1;
    while (1)
        spins++;
}
