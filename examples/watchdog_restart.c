/* Arms the watchdog reset with a 1048576-clock time-out and restarts it
   before each line: the program runs well past the time-out and ends on its
   own. */
#include "serial.h"
#include "tlv51.h"

#define ROUNDS 5
#define SPINS 20000

volatile unsigned int spins;

static void restart_watchdog(void)
{
    TIMED_ACCESS();
    RWT = 1;
}

void main(void)
{
    unsigned char round;
    serial_init_timer1();
    if (WTRF)
        serial_puts("watchdog reset\r\n");
    CKCON = (CKCON & ~CKCON_WD_MASK) | CKCON_WD_2POW20;
    TIMED_ACCESS();
    EWT = 1;
    for (round = 1; round <= ROUNDS; round++) {
        restart_watchdog();
        serial_puts("alive ");
        serial_putdec(round);
        serial_puts("\r\n");
        for (spins = 0; spins < SPINS; spins++)
            ;
    }
    serial_puts("no reset\r\n");
    EA = 0;
    while (1)
        ;
}
