/* CPU-bound: a bitwise CRC-32 over a buffer in external RAM, many times;
   long shifts and exclusive ors on every bit. */
#include "serial.h"

#define LENGTH 512
#define PASSES 192

__xdata unsigned char buffer[LENGTH];
unsigned long crc;

void marker(void) {}

static unsigned long crc32(void) {
    unsigned long c = 0xFFFFFFFFUL;
    unsigned int i;
    unsigned char bit;
    for (i = 0; i < LENGTH; i++) {
        c ^= buffer[i];
        for (bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320UL : c >> 1;
    }
    return ~c;
}

void main(void) {
    unsigned int i;
    unsigned char pass;
    serial_init_timer1();
    for (i = 0; i < LENGTH; i++) buffer[i] = (unsigned char)(i * 7 + 3);
    for (pass = 0; pass < PASSES; pass++) {
        crc = crc32();
        buffer[pass] ^= (unsigned char)crc;
    }
    marker();
    serial_puts("crc: 0x");
    serial_puthex((unsigned int)(crc >> 16));
    serial_puthex((unsigned int)crc);
    serial_puts("\r\n");
    while (1)
        ;
}
