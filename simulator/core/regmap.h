#pragma once
// The chip's register map: every SFR, named bit, virtual register and
// interrupt, in the order they are defined with the host.

#include <cstddef>
#include <cstdint>

#include "interfaces/agsi.h"

namespace tlv51 {

// SFR addresses. The last group is used by the units without being defined
// by name with the host.
namespace sfr {
inline constexpr uint8_t P0 = 0x80;
inline constexpr uint8_t DPL = 0x82;
inline constexpr uint8_t DPH = 0x83;
inline constexpr uint8_t PCON = 0x87;
inline constexpr uint8_t TCON = 0x88;
inline constexpr uint8_t TMOD = 0x89;
inline constexpr uint8_t TL0 = 0x8A;
inline constexpr uint8_t TL1 = 0x8B;
inline constexpr uint8_t TH0 = 0x8C;
inline constexpr uint8_t TH1 = 0x8D;
inline constexpr uint8_t CKCON = 0x8E;
inline constexpr uint8_t P1 = 0x90;
inline constexpr uint8_t EIF = 0x91;
inline constexpr uint8_t SCON0 = 0x98;
inline constexpr uint8_t SBUF0 = 0x99;
inline constexpr uint8_t P2 = 0xA0;
inline constexpr uint8_t IE = 0xA8;
inline constexpr uint8_t P3 = 0xB0;
inline constexpr uint8_t IP = 0xB8;
inline constexpr uint8_t T2CON = 0xC8;
inline constexpr uint8_t RLDL = 0xCA;
inline constexpr uint8_t RLDH = 0xCB;
inline constexpr uint8_t TL2 = 0xCC;
inline constexpr uint8_t TH2 = 0xCD;
inline constexpr uint8_t WDCON = 0xD8;
inline constexpr uint8_t ACC = 0xE0;
inline constexpr uint8_t EIE = 0xE8;
inline constexpr uint8_t STATUS = 0xE9;
inline constexpr uint8_t TA = 0xEB;
inline constexpr uint8_t SPCR = 0xEC;
inline constexpr uint8_t SPSR = 0xED;
inline constexpr uint8_t SPDR = 0xEE;
inline constexpr uint8_t SSCR = 0xEF;
inline constexpr uint8_t I2CSADR = 0xF1;
inline constexpr uint8_t I2CSCR = 0xF2;  // control view of the cell
inline constexpr uint8_t I2CSSR = 0xF2;  // status view of the same cell
inline constexpr uint8_t I2CSBUF = 0xF3;
inline constexpr uint8_t I2CMSA = 0xF4;
inline constexpr uint8_t I2CMCR = 0xF5;  // control view of the cell
inline constexpr uint8_t I2CMSR = 0xF5;  // status view of the same cell
inline constexpr uint8_t I2CMBUF = 0xF6;
inline constexpr uint8_t I2CMTP = 0xF7;
inline constexpr uint8_t EIP = 0xF8;

inline constexpr uint8_t CODE_WAIT = 0x92;  // code wait states in bits 2..0
inline constexpr uint8_t DPX = 0x93;
inline constexpr uint8_t ACON = 0x9D;  // addressing mode; bit 1 selects 24-bit
inline constexpr uint8_t SFR_C0 = 0xC0;
inline constexpr uint8_t SFR_C9 = 0xC9;
inline constexpr uint8_t EXIMODE = 0xCE;  // INT3/INT4 entry handling
}  // namespace sfr

struct SfrDefinition {
    const char* name;
    uint8_t address;
    uint8_t kind;  // AGSI_SFR_BYTE or AGSI_SFR_BIT
    uint8_t bit;   // bit number for AGSI_SFR_BIT, else 0
};

#define TLV_BYTE(name, addr) \
    { name, addr, AGSI_SFR_BYTE, 0 }
#define TLV_BIT(name, addr, bit) \
    { name, addr, AGSI_SFR_BIT, bit }

// Byte registers each followed by their bits; the bits of a shared register
// come with the unit that owns them.
inline constexpr SfrDefinition kSfrDefinitions[] = {
    // interrupt control and the external interrupts
    TLV_BYTE("IE", sfr::IE),
    TLV_BYTE("IP", sfr::IP),
    TLV_BYTE("TCON", sfr::TCON),
    TLV_BYTE("EIE", sfr::EIE),
    TLV_BYTE("EIP", sfr::EIP),
    TLV_BYTE("EIF", sfr::EIF),
    TLV_BYTE("CKCON", sfr::CKCON),
    TLV_BIT("EA", sfr::IE, 7),
    TLV_BIT("EX1", sfr::IE, 2),
    TLV_BIT("EX0", sfr::IE, 0),
    TLV_BIT("PX1", sfr::IP, 2),
    TLV_BIT("PX0", sfr::IP, 0),
    TLV_BIT("IE1", sfr::TCON, 3),
    TLV_BIT("IT1", sfr::TCON, 2),
    TLV_BIT("IE0", sfr::TCON, 1),
    TLV_BIT("IT0", sfr::TCON, 0),
    TLV_BIT("EINT6", sfr::EIE, 4),
    TLV_BIT("EINT5", sfr::EIE, 3),
    TLV_BIT("EINT4", sfr::EIE, 2),
    TLV_BIT("EINT3", sfr::EIE, 1),
    TLV_BIT("EINT2", sfr::EIE, 0),
    TLV_BIT("PINT6", sfr::EIP, 4),
    TLV_BIT("PINT5", sfr::EIP, 3),
    TLV_BIT("PINT4", sfr::EIP, 2),
    TLV_BIT("PINT3", sfr::EIP, 1),
    TLV_BIT("PINT2", sfr::EIP, 0),
    TLV_BIT("INT6F", sfr::EIF, 4),
    TLV_BIT("INT5F", sfr::EIF, 3),
    TLV_BIT("INT4F", sfr::EIF, 2),
    TLV_BIT("INT3F", sfr::EIF, 1),
    TLV_BIT("INT2F", sfr::EIF, 0),
    // ports
    TLV_BYTE("P0", sfr::P0),
    TLV_BIT("P0_7", sfr::P0, 7),
    TLV_BIT("P0_6", sfr::P0, 6),
    TLV_BIT("P0_5", sfr::P0, 5),
    TLV_BIT("P0_4", sfr::P0, 4),
    TLV_BIT("P0_3", sfr::P0, 3),
    TLV_BIT("P0_2", sfr::P0, 2),
    TLV_BIT("P0_1", sfr::P0, 1),
    TLV_BIT("P0_0", sfr::P0, 0),
    TLV_BYTE("P1", sfr::P1),
    TLV_BIT("P1_7", sfr::P1, 7),
    TLV_BIT("P1_6", sfr::P1, 6),
    TLV_BIT("P1_5", sfr::P1, 5),
    TLV_BIT("P1_4", sfr::P1, 4),
    TLV_BIT("P1_3", sfr::P1, 3),
    TLV_BIT("P1_2", sfr::P1, 2),
    TLV_BIT("P1_1", sfr::P1, 1),
    TLV_BIT("P1_0", sfr::P1, 0),
    TLV_BYTE("P2", sfr::P2),
    TLV_BIT("P2_7", sfr::P2, 7),
    TLV_BIT("P2_6", sfr::P2, 6),
    TLV_BIT("P2_5", sfr::P2, 5),
    TLV_BIT("P2_4", sfr::P2, 4),
    TLV_BIT("P2_3", sfr::P2, 3),
    TLV_BIT("P2_2", sfr::P2, 2),
    TLV_BIT("P2_1", sfr::P2, 1),
    TLV_BIT("P2_0", sfr::P2, 0),
    TLV_BYTE("P3", sfr::P3),
    TLV_BIT("P3_7", sfr::P3, 7),
    TLV_BIT("P3_6", sfr::P3, 6),
    TLV_BIT("P3_5", sfr::P3, 5),
    TLV_BIT("P3_4", sfr::P3, 4),
    TLV_BIT("P3_3", sfr::P3, 3),
    TLV_BIT("P3_2", sfr::P3, 2),
    TLV_BIT("P3_1", sfr::P3, 1),
    TLV_BIT("P3_0", sfr::P3, 0),
    // timers 0, 1 and 2
    TLV_BYTE("TMOD", sfr::TMOD),
    TLV_BYTE("TL0", sfr::TL0),
    TLV_BYTE("TH0", sfr::TH0),
    TLV_BYTE("TL1", sfr::TL1),
    TLV_BYTE("TH1", sfr::TH1),
    TLV_BYTE("TL2", sfr::TL2),
    TLV_BYTE("TH2", sfr::TH2),
    TLV_BYTE("T2CON", sfr::T2CON),
    TLV_BYTE("RLDL", sfr::RLDL),
    TLV_BYTE("RLDH", sfr::RLDH),
    TLV_BIT("TF1", sfr::TCON, 7),
    TLV_BIT("TR1", sfr::TCON, 6),
    TLV_BIT("TF0", sfr::TCON, 5),
    TLV_BIT("TR0", sfr::TCON, 4),
    TLV_BIT("ET2", sfr::IE, 5),
    TLV_BIT("ET1", sfr::IE, 3),
    TLV_BIT("ET0", sfr::IE, 1),
    TLV_BIT("PT2", sfr::IP, 5),
    TLV_BIT("PT1", sfr::IP, 3),
    TLV_BIT("PT0", sfr::IP, 1),
    TLV_BIT("T2M", sfr::CKCON, 5),
    TLV_BIT("T1M", sfr::CKCON, 4),
    TLV_BIT("T0M", sfr::CKCON, 3),
    TLV_BIT("TF2", sfr::T2CON, 7),
    TLV_BIT("EXF2", sfr::T2CON, 6),
    TLV_BIT("RCLK", sfr::T2CON, 5),
    TLV_BIT("TCLK", sfr::T2CON, 4),
    TLV_BIT("EXEN2", sfr::T2CON, 3),
    TLV_BIT("TR2", sfr::T2CON, 2),
    TLV_BIT("CT2", sfr::T2CON, 1),
    TLV_BIT("CPRL", sfr::T2CON, 0),
    // watchdog
    TLV_BYTE("TA", sfr::TA),
    TLV_BYTE("WDCON", sfr::WDCON),
    TLV_BIT("WDIF", sfr::WDCON, 3),
    TLV_BIT("WTRF", sfr::WDCON, 2),
    TLV_BIT("EWT", sfr::WDCON, 1),
    TLV_BIT("RWT", sfr::WDCON, 0),
    TLV_BIT("WD1", sfr::CKCON, 7),
    TLV_BIT("WD0", sfr::CKCON, 6),
    TLV_BIT("EWDI", sfr::EIE, 5),
    TLV_BIT("PWDI", sfr::EIP, 5),
    // UART 0
    TLV_BYTE("SBUF0", sfr::SBUF0),
    TLV_BYTE("SCON0", sfr::SCON0),
    TLV_BYTE("PCON", sfr::PCON),
    TLV_BIT("SM00", sfr::SCON0, 7),
    TLV_BIT("SM01", sfr::SCON0, 6),
    TLV_BIT("SM02", sfr::SCON0, 5),
    TLV_BIT("REN0", sfr::SCON0, 4),
    TLV_BIT("TB8_0", sfr::SCON0, 3),
    TLV_BIT("RB8_0", sfr::SCON0, 2),
    TLV_BIT("TI0", sfr::SCON0, 1),
    TLV_BIT("RI0", sfr::SCON0, 0),
    TLV_BIT("SMOD0", sfr::PCON, 7),
    TLV_BIT("ES0", sfr::IE, 4),
    TLV_BIT("PS0", sfr::IP, 4),
    // SPI
    TLV_BYTE("SPCR", sfr::SPCR),
    TLV_BIT("SPIE", sfr::SPCR, 7),
    TLV_BIT("SPE", sfr::SPCR, 6),
    TLV_BIT("SPR2", sfr::SPCR, 5),
    TLV_BIT("MSTR", sfr::SPCR, 4),
    TLV_BIT("CPOL", sfr::SPCR, 3),
    TLV_BIT("CPHA", sfr::SPCR, 2),
    TLV_BIT("SPR1", sfr::SPCR, 1),
    TLV_BIT("SPR0", sfr::SPCR, 0),
    TLV_BYTE("SSCR", sfr::SSCR),
    TLV_BIT("SS7", sfr::SSCR, 7),
    TLV_BIT("SS6", sfr::SSCR, 6),
    TLV_BIT("SS5", sfr::SSCR, 5),
    TLV_BIT("SS4", sfr::SSCR, 4),
    TLV_BIT("SS3", sfr::SSCR, 3),
    TLV_BIT("SS2", sfr::SSCR, 2),
    TLV_BIT("SS1", sfr::SSCR, 1),
    TLV_BIT("SS0", sfr::SSCR, 0),
    TLV_BYTE("SPSR", sfr::SPSR),
    TLV_BIT("SPIF", sfr::SPSR, 7),
    TLV_BIT("WCOL", sfr::SPSR, 6),
    TLV_BIT("MODF", sfr::SPSR, 4),
    TLV_BYTE("SPDR", sfr::SPDR),
    TLV_BIT("D7", sfr::SPDR, 7),
    TLV_BIT("D6", sfr::SPDR, 6),
    TLV_BIT("D5", sfr::SPDR, 5),
    TLV_BIT("D4", sfr::SPDR, 4),
    TLV_BIT("D3", sfr::SPDR, 3),
    TLV_BIT("D2", sfr::SPDR, 2),
    TLV_BIT("D1", sfr::SPDR, 1),
    TLV_BIT("D0", sfr::SPDR, 0),
    // power management status
    TLV_BYTE("STATUS", sfr::STATUS),
    TLV_BIT("HIP", sfr::STATUS, 6),
    TLV_BIT("LIP", sfr::STATUS, 5),
    TLV_BIT("SPTA1", sfr::STATUS, 3),
    TLV_BIT("SPRA1", sfr::STATUS, 2),
    TLV_BIT("SPTA0", sfr::STATUS, 1),
    TLV_BIT("SPRA0", sfr::STATUS, 0),
    // I2C master
    TLV_BYTE("I2CMSA", sfr::I2CMSA),
    TLV_BIT("A6", sfr::I2CMSA, 7),
    TLV_BIT("A5", sfr::I2CMSA, 6),
    TLV_BIT("A4", sfr::I2CMSA, 5),
    TLV_BIT("A3", sfr::I2CMSA, 4),
    TLV_BIT("A2", sfr::I2CMSA, 3),
    TLV_BIT("A1", sfr::I2CMSA, 2),
    TLV_BIT("A0", sfr::I2CMSA, 1),
    TLV_BIT("RS", sfr::I2CMSA, 0),
    TLV_BYTE("I2CMBUF", sfr::I2CMBUF),
    TLV_BIT("D7", sfr::I2CMBUF, 7),
    TLV_BIT("D6", sfr::I2CMBUF, 6),
    TLV_BIT("D5", sfr::I2CMBUF, 5),
    TLV_BIT("D4", sfr::I2CMBUF, 4),
    TLV_BIT("D3", sfr::I2CMBUF, 3),
    TLV_BIT("D2", sfr::I2CMBUF, 2),
    TLV_BIT("D1", sfr::I2CMBUF, 1),
    TLV_BIT("D0", sfr::I2CMBUF, 0),
    TLV_BYTE("I2CMTP", sfr::I2CMTP),
    TLV_BIT("P6", sfr::I2CMTP, 6),
    TLV_BIT("P5", sfr::I2CMTP, 5),
    TLV_BIT("P4", sfr::I2CMTP, 4),
    TLV_BIT("P3", sfr::I2CMTP, 3),
    TLV_BIT("P2", sfr::I2CMTP, 2),
    TLV_BIT("P1", sfr::I2CMTP, 1),
    TLV_BIT("P0", sfr::I2CMTP, 0),
    TLV_BYTE("I2CMCR", sfr::I2CMCR),
    TLV_BIT("HS", sfr::I2CMCR, 4),
    TLV_BIT("ACK", sfr::I2CMCR, 3),
    TLV_BIT("STOP", sfr::I2CMCR, 2),
    TLV_BIT("START", sfr::I2CMCR, 1),
    TLV_BIT("RUN", sfr::I2CMCR, 0),
    TLV_BYTE("I2CMSR", sfr::I2CMSR),
    TLV_BIT("BUS_BUSY", sfr::I2CMSR, 6),
    TLV_BIT("IDLE", sfr::I2CMSR, 5),
    TLV_BIT("ARB_LOST", sfr::I2CMSR, 4),
    TLV_BIT("DATA_ACK", sfr::I2CMSR, 3),
    TLV_BIT("ADDR_ACK", sfr::I2CMSR, 2),
    TLV_BIT("ERROR", sfr::I2CMSR, 1),
    TLV_BIT("BUSY", sfr::I2CMSR, 0),
    TLV_BIT("EI2CM", sfr::EIE, 6),
    TLV_BIT("I2CMIF", sfr::EIF, 6),
    TLV_BIT("PI2CM", sfr::EIP, 6),
    // I2C slave
    TLV_BYTE("I2CSCR", sfr::I2CSCR),
    TLV_BIT("DA", sfr::I2CSCR, 0),
    TLV_BYTE("I2CSSR", sfr::I2CSSR),
    TLV_BIT("TREQ", sfr::I2CSSR, 1),
    TLV_BIT("RREQ", sfr::I2CSSR, 0),
    TLV_BYTE("I2CSADR", sfr::I2CSADR),
    TLV_BIT("A6", sfr::I2CSADR, 6),
    TLV_BIT("A5", sfr::I2CSADR, 5),
    TLV_BIT("A4", sfr::I2CSADR, 4),
    TLV_BIT("A3", sfr::I2CSADR, 3),
    TLV_BIT("A2", sfr::I2CSADR, 2),
    TLV_BIT("A1", sfr::I2CSADR, 1),
    TLV_BIT("A0", sfr::I2CSADR, 0),
    TLV_BYTE("I2CSBUF", sfr::I2CSBUF),
    TLV_BIT("D7", sfr::I2CSBUF, 7),
    TLV_BIT("D6", sfr::I2CSBUF, 6),
    TLV_BIT("D5", sfr::I2CSBUF, 5),
    TLV_BIT("D4", sfr::I2CSBUF, 4),
    TLV_BIT("D3", sfr::I2CSBUF, 3),
    TLV_BIT("D2", sfr::I2CSBUF, 2),
    TLV_BIT("D1", sfr::I2CSBUF, 1),
    TLV_BIT("D0", sfr::I2CSBUF, 0),
    TLV_BIT("EI2CS", sfr::EIE, 7),
    TLV_BIT("I2CSIF", sfr::EIF, 7),
    TLV_BIT("PI2CS", sfr::EIP, 7),
};

#undef TLV_BYTE
#undef TLV_BIT

// Virtual registers: pins and outside signals.
enum class Vtr : uint8_t {
    PORT0,
    PORT1,
    PORT2,
    PORT3,
    PORT_T0,
    PORT_T1,
    PORT_T2,
    UART0_OV,
    S0IN,
    S0OUT,
    PORT_SPI,
    EXTINT,
    PMU,
    PORT_I2CM,
    PORT_I2CS,
};
inline constexpr size_t kVtrCount = 15;

struct VtrDefinition {
    const char* name;
    uint8_t kind;  // AGSI_VTR_CHAR or AGSI_VTR_WORD
    uint32_t initial;
};

// Indexed by Vtr. PORT_SPI keeps its SS pin in bit 8 although it is an 8-bit
// register; the host stores VTR values in full.
inline constexpr VtrDefinition kVtrDefinitions[kVtrCount] = {
    {"PORT0", AGSI_VTR_CHAR, 0xFF},     {"PORT1", AGSI_VTR_CHAR, 0xFF},
    {"PORT2", AGSI_VTR_CHAR, 0xFF},     {"PORT3", AGSI_VTR_CHAR, 0xFF},
    {"PORT_T0", AGSI_VTR_CHAR, 0x03},   {"PORT_T1", AGSI_VTR_CHAR, 0x30},
    {"PORT_T2", AGSI_VTR_CHAR, 0x03},   {"UART0_OV", AGSI_VTR_CHAR, 0},
    {"S0IN", AGSI_VTR_WORD, 0},         {"S0OUT", AGSI_VTR_WORD, 0},
    {"PORT_SPI", AGSI_VTR_CHAR, 0xFFF}, {"EXTINT", AGSI_VTR_CHAR, 0x7F},
    {"PMU", AGSI_VTR_CHAR, 0x03},       {"PORT_I2CM", AGSI_VTR_CHAR, 0x03},
    {"PORT_I2CS", AGSI_VTR_CHAR, 0x03},
};

// Interrupt records, in declaration order. The host keeps pointers to them.
#define TLV_IRQ(vec, name, modeSfr, modeMask, modeName, reqSfr, reqMask, reqName, enSfr, enMask, \
                enName, priSfr, priMask, level, autoClear)                                       \
    {                                                                                            \
        vec, name, modeSfr, modeMask, modeName, reqSfr, reqMask, reqName, enSfr, enMask, enName, \
            priSfr, priMask, "Pri", 0, 0, level, autoClear                                       \
    }

inline constexpr AgsiInterrupt kInterrupts[] = {
    TLV_IRQ(0x03, "INT0", sfr::TCON, 0x01, "IT0", sfr::TCON, 0x02, "IE0", sfr::IE, 0x01, "EX0",
            sfr::IP, 0x01, 15, 1),
    TLV_IRQ(0x0B, "Timer 0", 0, 0, nullptr, sfr::TCON, 0x20, "TF0", sfr::IE, 0x02, "ET0", sfr::IP,
            0x02, 14, 1),
    TLV_IRQ(0x13, "INT1", sfr::TCON, 0x04, "IT1", sfr::TCON, 0x08, "IE1", sfr::IE, 0x04, "EX1",
            sfr::IP, 0x04, 13, 1),
    TLV_IRQ(0x1B, "Timer 1", 0, 0, nullptr, sfr::TCON, 0x80, "TF1", sfr::IE, 0x08, "ET1", sfr::IP,
            0x08, 12, 1),
    TLV_IRQ(0x23, "Uart0 RI", 0, 0, nullptr, sfr::SCON0, 0x01, "RI0", sfr::IE, 0x10, "ES0", sfr::IP,
            0x10, 11, 0),
    TLV_IRQ(0x23, "Uart0 TI", 0, 0, nullptr, sfr::SCON0, 0x02, "TI0", sfr::IE, 0x10, "ES0", sfr::IP,
            0x10, 11, 0),
    TLV_IRQ(0x2B, "Timer 2", 0, 0, nullptr, sfr::T2CON, 0x80, "TF2", sfr::IE, 0x20, "ET2", sfr::IP,
            0x20, 10, 0),
    TLV_IRQ(0x2B, "T2EX", sfr::T2CON, 0x08, "EXEN2", sfr::T2CON, 0x40, "EXF2", sfr::IE, 0x20, "ET2",
            sfr::IP, 0x20, 10, 0),
    TLV_IRQ(0x3B, "INT2", 0, 0, nullptr, sfr::EIF, 0x01, "INT2F", sfr::EIE, 0x01, "EINT2", sfr::EIP,
            0x01, 8, 1),
    TLV_IRQ(0x43, "INT3", 0, 0, nullptr, sfr::EIF, 0x02, "INT3F", sfr::EIE, 0x02, "EINT3", sfr::EIP,
            0x02, 7, 1),
    TLV_IRQ(0x4B, "INT4", 0, 0, nullptr, sfr::EIF, 0x04, "INT4F", sfr::EIE, 0x04, "EINT4", sfr::EIP,
            0x04, 6, 1),
    TLV_IRQ(0x53, "INT5", 0, 0, nullptr, sfr::EIF, 0x08, "INT5F", sfr::EIE, 0x08, "EINT5", sfr::EIP,
            0x08, 5, 0),
    TLV_IRQ(0x5B, "INT6", 0, 0, nullptr, sfr::EIF, 0x10, "INT6F", sfr::EIE, 0x10, "EINT6", sfr::EIP,
            0x10, 4, 0),
    TLV_IRQ(0x63, "WDT", 0, 0, nullptr, sfr::WDCON, 0x08, "WDIF", sfr::EIE, 0x20, "EWDI", sfr::EIP,
            0x20, 3, 0),
    TLV_IRQ(0x6B, "I2CM", 0, 0, nullptr, sfr::EIF, 0x40, "I2CMIF", sfr::EIE, 0x40, "EI2CM",
            sfr::EIP, 0x40, 2, 0),
    TLV_IRQ(0x73, "I2CS", 0, 0, nullptr, sfr::EIF, 0x80, "I2CSIF", sfr::EIE, 0x80, "EI2CS",
            sfr::EIP, 0x80, 1, 0),
    TLV_IRQ(0x73, "SPI", 0, 0, nullptr, sfr::SPSR, 0x80, "SPIF", sfr::SPCR, 0x80, "SPIE", sfr::EIP,
            0x80, 1, 0),
};

#undef TLV_IRQ

}  // namespace tlv51
