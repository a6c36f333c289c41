/* The TLV51 registers beyond the 8052's, for the examples that use the
   external interrupts, the watchdog and the port pins. */
#ifndef EXAMPLES_TLV51_H
#define EXAMPLES_TLV51_H

#include <8052.h>

__sfr __at(0x8E) CKCON;
__sfr __at(0x91) EIF; /* INT2F..INT6F in bits 0..4 */
__sfr __at(0xD8) WDCON;
__sfr __at(0xE8) EIE; /* EINT2..EINT6 in bits 0..4 */
__sfr __at(0xEB) TA;

__sbit __at(0xD8) RWT;
__sbit __at(0xD9) EWT;
__sbit __at(0xDA) WTRF;
__sbit __at(0xDB) WDIF;

#define INT5_BIT 0x08 /* in EIF and EIE */
#define CKCON_WD_MASK 0xC0
#define CKCON_WD_2POW20 0x40 /* time-out 1048576 clocks, reset 512 later */

/* The timed-access unlock that a write of WDCON needs. */
#define TIMED_ACCESS()                                                                             \
    do {                                                                                           \
        TA = 0xAA;                                                                                 \
        TA = 0x55;                                                                                 \
    } while (0)

#endif
