/*
 * Holds the loaded library's one chip and its side of the AGSI handshake. agsiEntry dispatches the
 * host's codes: the check accepts only an 8051 CPU, init runs initialise on the init record, and
 * reset runs chipReset only after initialisation succeeded. initialise stores the record, merges
 * the option string's modes, binds to the host module, defines the registers, VTRs and interrupts,
 * installs the unit hookups unless display-only, registers the instruction hook and builds the
 * menu, giving up at the first failing stage. resetLibraryState puts every global back to its
 * freshly loaded value for tests.
 */
#include "simulator/core/chip.h"

#include <cctype>

#include "simulator/core/clock_dialog.h"
#include "simulator/core/hookup.h"
#include "simulator/core/timing.h"
#include "simulator/units/extint.h"
#include "simulator/units/i2cm.h"
#include "simulator/units/ports.h"
#include "simulator/units/spi.h"
#include "simulator/units/timer0.h"
#include "simulator/units/timer1.h"
#include "simulator/units/timer2.h"
#include "simulator/units/uart0.h"
#include "simulator/units/watchdog.h"

namespace tlv51 {

ChipState chip;

namespace {

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool defineRegisters() {
    bool ok = true;  // every definition is attempted
    for (const SfrDefinition& d : kSfrDefinitions)
        ok = host.AgsiDefineSFR(d.name, d.address, d.kind, d.bit) != 0 && ok;
    return ok;
}

bool defineVtrs() {
    bool ok = true;
    for (size_t i = 0; i < kVtrCount; ++i) {
        const VtrDefinition& d = kVtrDefinitions[i];
        chip.vtrs[i] = host.AgsiDefineVTR(d.name, d.kind, d.initial);
        // A zero handle marks a failed definition; the loop still fills every slot of chip.vtrs,
        // failed ones with 0, and reports failure only at the end.
        ok = chip.vtrs[i] != 0 && ok;
    }
    return ok;
}

bool declareInterrupts() {
    for (const AgsiInterrupt& irq : kInterrupts)
        if (host.AgsiDeclareInterrupt(&irq) == 0) return false;
    return true;
}

}  // namespace

ParsedOptions parseOptions(const char* options) {
    ParsedOptions parsed;
    if (options == nullptr) return parsed;
    // Only a '-' starts an option, so "x-hy" also sets display-only; a '-' as the last character
    // reads the terminator as its letter and matches nothing.
    for (const char* p = options; *p != '\0'; ++p) {
        if (*p != '-') continue;
        char option = p[1];
        if (option == 'h') {
            parsed.displayOnly = true;
            // Skips the option letter so it is not scanned again.
            ++p;
        } else if (option == 'd') {
            // Blanks before the name are optional: "-dQZ" and "-d  QZ" both give "QZ"; a bare "-d"
            // at the end gives hasDevice with an empty name.
            const char* name = p + 2;
            while (*name != '\0' && isBlank(*name)) ++name;
            const char* stop = name;
            while (*stop != '\0' && !isBlank(*stop)) ++stop;
            parsed.hasDevice = true;
            parsed.device.assign(name, stop);
            p = stop - 1;  // the name is consumed: a "-h" inside it does not count
        }
    }
    return parsed;
}

uint32_t initialise(const AgsiInitRecord& record) {
    chip.init = record;
    ParsedOptions options = parseOptions(record.options);
    // The option can only switch display-only on, so a mode the host set with AGSI_DISPLAY_ONLY
    // before init is kept.
    chip.displayOnly = chip.displayOnly || options.displayOnly;
    if (options.hasDevice) chip.deviceName = options.device;

    if (!bindHost(record.hostModule)) return 0;
    if (!defineRegisters()) return 0;
    if (!defineVtrs()) return 0;
    if (!declareInterrupts()) return 0;
    if (!chip.displayOnly && !installHookups()) return 0;
    // This host function is optional; its absence does not fail the initialisation.
    if (host.AgsiRegisterExecCallBack != nullptr) host.AgsiRegisterExecCallBack(&instructionHook);
    if (!defineMenu()) return 0;
    // Until this is set, AGSI_RESET returns 0 without touching the chip.
    chip.initialised = true;
    return 1;
}

namespace {

// A register write of the reset: skipped in display-only mode; a failure
// only spoils the result.
struct ResetWriter {
    // Each member writes the call before "&& ok", so a failed write or unit reset never
    // short-circuits the ones after it.
    bool ok = true;
    void sfr(uint8_t address, uint32_t value, uint32_t mask = 0xFF) {
        if (!displayOnly()) ok = writeSfr(address, value, mask) && ok;
    }
    void clear(uint8_t address, uint32_t mask) { sfr(address, 0, mask); }
    // VTR writes are not skipped in display-only mode, unlike SFR writes.
    void vtr(Vtr vtr, uint32_t value) { ok = writeVtr(vtr, value) && ok; }
    void unit(bool result) { ok = result && ok; }
};

}  // namespace

uint32_t chipReset() {
    ResetWriter w;
    // Held across the whole sequence so units that honour it ignore the watches these writes fire.
    chip.resetInProgress = true;
    w.sfr(sfr::ACON, 0);
    w.unit(mainClockReset());
    w.sfr(sfr::STATUS, 0);
    for (uint8_t port : {sfr::P0, sfr::P1, sfr::P2, sfr::P3}) w.sfr(port, 0xFF);
    w.unit(timer0Reset());
    w.unit(timer1Reset());
    w.unit(timer2Reset());
    w.unit(watchdogReset());
    w.clear(sfr::PCON, 0x80);
    w.sfr(sfr::SCON0, 0);
    w.sfr(sfr::SBUF0, 0);
    w.unit(uart0Reset());
    w.sfr(sfr::SPCR, 0);
    w.sfr(sfr::SSCR, 0);
    w.clear(sfr::SPSR, 0x07);
    w.sfr(sfr::SPDR, 0);
    w.vtr(Vtr::PORT_SPI, 0);
    w.unit(spiReset());
    w.clear(sfr::TCON, 0x0F);
    w.clear(sfr::IE, 0x05);
    w.clear(sfr::IP, 0x05);
    w.clear(sfr::EIE, 0x3F);
    w.clear(sfr::EIP, 0x3F);
    w.clear(sfr::EIF, 0x1F);
    w.sfr(sfr::I2CMSA, 0);
    w.sfr(sfr::I2CMBUF, 0);
    w.clear(sfr::I2CMCR, 0x7F);
    w.clear(sfr::I2CMSR, 0x1F);
    w.clear(sfr::I2CMTP, 0x7F);
    // Bit 6 of these three registers is cleared with the I2C master block and bit 7 with the slave
    // block below; the earlier clears covered bits 5..0.
    for (uint8_t reg : {sfr::EIE, sfr::EIP, sfr::EIF}) w.clear(reg, 0x40);
    w.vtr(Vtr::PORT_I2CM, 0);
    w.clear(sfr::I2CSADR, 0x7F);
    w.sfr(sfr::I2CSBUF, 0);
    w.clear(sfr::I2CSCR, 0x03);
    w.clear(sfr::I2CSSR, 0x01);
    for (uint8_t reg : {sfr::EIE, sfr::EIP, sfr::EIF}) w.clear(reg, 0x80);
    w.vtr(Vtr::PORT_I2CS, 0);
    w.clear(sfr::IE, 0x80);
    chip.resetInProgress = false;
    return w.ok ? 1 : 0;
}

uint32_t agsiEntry(uint32_t code, void* argument) {
    switch (code) {
        case AGSI_CHECK:
            return argument != nullptr && *static_cast<const uint32_t*>(argument) == AGSI_CPU_8051
                       ? 1
                       : 0;
        case AGSI_INIT:
            return argument != nullptr ? initialise(*static_cast<const AgsiInitRecord*>(argument))
                                       : 0;
        case AGSI_RESET:
            return chip.initialised ? chipReset() : 0;
        case AGSI_DISPLAY_ONLY:
            // The argument is read as one signed byte, any nonzero value meaning on; a null
            // argument leaves the mode unchanged but still succeeds.
            if (argument != nullptr) chip.displayOnly = *static_cast<const int8_t*>(argument) != 0;
            return 1;
        default:
            // Codes this chip does not handle report success.
            return 1;
    }
}

void resetLibraryState() {
    closeCapture();
    chip = ChipState{};
    mainClock = MainClock{};
    portsState = PortsState{};
    extintState = ExtIntState{};
    watchdogState = WatchdogState{};
    i2cmState = I2cmState{};
    // Runs after the state resets, so the host binding is dropped last.
    unbindHost();
}

}  // namespace tlv51
