/* CPU-bound: shell sorts of pseudo-random numbers in external RAM, with
   multiplications and divisions (MUL AB, DIV AB) for the keys and a check
   of the order. */
#include "serial.h"

#define COUNT 400
#define PASSES 24

__xdata unsigned int keys[COUNT];
unsigned int seed = 12345;
unsigned int sum;

void marker(void) {}

static unsigned int next(void) {
    seed = seed * 109u + 89u;
    return seed;
}

static void fill(void) {
    unsigned int i;
    for (i = 0; i < COUNT; i++) {
        unsigned char hi = (unsigned char)(next() >> 8);
        keys[i] = (unsigned int)(hi / 3u) * (unsigned char)(next() % 251u) + next() % 7u;
    }
}

static void shell_sort(void) {
    unsigned int gap, i, j, v;
    for (gap = COUNT / 2; gap > 0; gap /= 2) {
        for (i = gap; i < COUNT; i++) {
            v = keys[i];
            for (j = i; j >= gap && keys[j - gap] > v; j -= gap) keys[j] = keys[j - gap];
            keys[j] = v;
        }
    }
}

void main(void) {
    unsigned int i;
    unsigned char pass, bad = 0;
    serial_init_timer1();
    for (pass = 0; pass < PASSES; pass++) {
        fill();
        shell_sort();
        for (i = 1; i < COUNT; i++)
            if (keys[i - 1] > keys[i]) bad++;
        sum = 0;
        for (i = 0; i < COUNT; i += 16) sum += keys[i];
    }
    marker();
    serial_puts("sorted: ");
    serial_puts(bad ? "no" : "yes");
    serial_puts(" sum: ");
    serial_putdec(sum);
    serial_puts("\r\n");
    while (1)
        ;
}
