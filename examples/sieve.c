/* CPU-bound: a sieve of Eratosthenes run several times, then the prime count
   and a checksum of the primes. */
#include "serial.h"

#define LIMIT 4096
#define PASSES 16

__xdata unsigned char composite[LIMIT];
unsigned int prime_count;
unsigned int checksum;

void marker(void)
{
}

void sieve(void)
{
    unsigned int i, j;
    for (i = 0; i < LIMIT; i++)
        composite[i] = 0;
    prime_count = 0;
    checksum = 0;
    for (i = 2; i < LIMIT; i++) {
        if (composite[i])
            continue;
        prime_count++;
        checksum = (checksum << 1 | checksum >> 15) ^ i;
        for (j = i + i; j < LIMIT; j += i)
            composite[j] = 1;
    }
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
