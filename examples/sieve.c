/* CPU-bound: a sieve of Eratosthenes run several times, then the prime count
   and a checksum of the primes. */
#include "serial.h"

#define LIMIT 4096
#define PASSES 16

__xdata unsigned char flags[LIMIT]; /* set for the numbers found composite */
unsigned int prime_count;
unsigned int checksum;

void marker(void)
{
}

/* Marks the multiples of a prime. */
static void strike(unsigned int prime)
{
    unsigned int j;
    for (j = prime + prime; j < LIMIT; j += prime)
        flags[j] = 1;
}

void sieve(void)
{
    unsigned int i;
    unsigned int count = 0;
    for (i = 0; i < LIMIT; i++)
        flags[i] = 0;
    checksum = 0;
    for (i = 2; i < LIMIT; i++) {
        if (flags[i])
            continue;
        count++;
        checksum = (checksum << 1 | checksum >> 15) ^ i;
        strike(i);
    }
    prime_count = count;
}

void main(void)
{
    unsigned char pass;
    serial_init_timer1();
    for (pass = 0; pass < PASSES; pass++)
        sieve();
    marker();
    serial_puts("primes: ");
    serial_putdec(prime_count);
    serial_puts(" checksum: 0x");
    serial_puthex(checksum);
    serial_puts("\r\n");
    while (1)
        ;
}
