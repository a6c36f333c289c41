#include "simulator/core/hookup.h"

#include <iterator>

#include "simulator/core/chip.h"
#include "simulator/core/clock_dialog.h"
#include "simulator/core/dialog.h"
#include "simulator/units/extint.h"
#include "simulator/units/i2cm.h"
#include "simulator/units/i2cs.h"
#include "simulator/units/pmu.h"
#include "simulator/units/ports.h"
#include "simulator/units/spi.h"
#include "simulator/units/timer0.h"
#include "simulator/units/timer1.h"
#include "simulator/units/timer2.h"
#include "simulator/units/uart0.h"
#include "simulator/units/watchdog.h"

namespace tlv51 {

namespace {

constexpr Hookup onSfr(uint8_t sfr, uint8_t access, AGSICALLBACK callback) {
    return {HookKind::SfrWatch, sfr, Vtr::PORT0, access, UnitTimer::Timer0, callback};
}
constexpr Hookup onVtr(Vtr vtr, AGSICALLBACK callback) {
    return {HookKind::VtrWatch, 0, vtr, AGSI_WRITE, UnitTimer::Timer0, callback};
}
constexpr Hookup timer(UnitTimer timer, AGSICALLBACK callback) {
    return {HookKind::Timer, 0, Vtr::PORT0, 0, timer, callback};
}

}  // namespace

const Hookup kHookups[] = {
    onSfr(sfr::P0, AGSI_READ, &portRead<0>),
    onSfr(sfr::P0, AGSI_WRITE, &portWrite<0>),
    onVtr(Vtr::PORT0, &portPinWritten<0>),
    onSfr(sfr::P1, AGSI_READ, &portRead<1>),
    onSfr(sfr::P1, AGSI_WRITE, &portWrite<1>),
    onVtr(Vtr::PORT1, &portPinWritten<1>),
    onSfr(sfr::P2, AGSI_READ, &portRead<2>),
    onSfr(sfr::P2, AGSI_WRITE, &portWrite<2>),
    onVtr(Vtr::PORT2, &portPinWritten<2>),
    onSfr(sfr::P3, AGSI_READ, &portRead<3>),
    onSfr(sfr::P3, AGSI_WRITE, &portWrite<3>),
    onVtr(Vtr::PORT3, &portPinWritten<3>),

    onSfr(sfr::TH0, AGSI_WRITE, &timer0Update),
    onSfr(sfr::TL0, AGSI_WRITE, &timer0Update),
    onSfr(sfr::TCON, AGSI_WRITE, &timer0Update),
    onSfr(sfr::TMOD, AGSI_WRITE, &timer0Update),
    onSfr(sfr::CKCON, AGSI_WRITE, &timer0Update),
    onVtr(Vtr::PORT_T0, &timer0Update),
    timer(UnitTimer::Timer0, &timer0Expired),

    onSfr(sfr::TH1, AGSI_WRITE, &timer1Update),
    onSfr(sfr::TL1, AGSI_WRITE, &timer1Update),
    onSfr(sfr::TCON, AGSI_WRITE, &timer1Update),
    onSfr(sfr::TMOD, AGSI_WRITE, &timer1Update),
    onSfr(sfr::CKCON, AGSI_WRITE, &timer1Update),
    onVtr(Vtr::PORT_T1, &timer1Update),
    timer(UnitTimer::Timer1, &timer1Expired),

    onSfr(sfr::TL2, AGSI_READWRITE, &timer2Update),
    onSfr(sfr::TH2, AGSI_READWRITE, &timer2Update),
    onSfr(sfr::T2CON, AGSI_WRITE, &timer2Update),
    onSfr(sfr::CKCON, AGSI_WRITE, &timer2Update),
    onVtr(Vtr::PORT_T2, &timer2Update),
    timer(UnitTimer::Timer2, &timer2Update),

    onSfr(sfr::WDCON, AGSI_WRITE, &watchdogWdconWritten),
    onSfr(sfr::TA, AGSI_WRITE, &watchdogTaWritten),
    timer(UnitTimer::Watchdog, &watchdogUpdate),

    onSfr(sfr::SBUF0, AGSI_WRITE, &uart0TransmitStart),
    onVtr(Vtr::S0IN, &uart0QueueInput),
    onVtr(Vtr::UART0_OV, &uart0Tick),
    onSfr(sfr::SCON0, AGSI_READWRITE, &uart0Mode2),
    timer(UnitTimer::Uart0, &uart0Mode2),

    onVtr(Vtr::EXTINT, &extintEvaluate),
    onSfr(sfr::EIE, AGSI_WRITE, &extintEvaluate),
    onSfr(sfr::EIF, AGSI_WRITE, &extintEvaluate),
    onSfr(sfr::IE, AGSI_WRITE, &extintEvaluate),
    onSfr(sfr::TCON, AGSI_WRITE, &extintEvaluate),

    onSfr(sfr::EIE, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::IE, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::TCON, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::EIF, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::SCON0, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::SFR_C0, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::T2CON, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::SFR_C9, AGSI_WRITE, &pmuUpdate),
    onSfr(sfr::WDCON, AGSI_WRITE, &pmuUpdate),
};
const size_t kHookupCount = std::size(kHookups);

bool installHookups() {
    bool ok = true;
    for (const Hookup& h : kHookups) {
        switch (h.kind) {
            case HookKind::SfrWatch:
                ok = host.AgsiSetWatchOnSFR(h.sfr, h.callback, h.access) != 0 && ok;
                break;
            case HookKind::VtrWatch:
                ok = host.AgsiSetWatchOnVTR(vtrHandle(h.vtr), h.callback, AGSI_WRITE) != 0 && ok;
                break;
            case HookKind::Timer: {
                AGSITIMER handle = host.AgsiCreateTimer(h.callback);
                if (handle == 0) return false;
                chip.timers[static_cast<size_t>(h.timer)] = handle;
                break;
            }
        }
    }
    return ok;
}

namespace {

constexpr AgsiMenu item(const char* text, DialogSlot& slot, uint32_t resourceId) {
    return {AGSI_MENU_ITEM, text, &chooseDialog, 0, resourceId, &slot.record};
}
constexpr AgsiMenu submenu(const char* text) {
    return {AGSI_MENU_SUBMENU, text, nullptr, 0, 0, nullptr};
}
constexpr AgsiMenu end() {
    return {AGSI_MENU_END, nullptr, nullptr, 0, 0, nullptr};
}

const AgsiMenu kMenu[] = {
    item("&Main clock", clockDialog, 120),
    item("I/&O Ports", portsDialog, 119),
    submenu("&Timers"),
    item("Timer &0", timer0Dialog, 107),
    item("Timer &1", timer1Dialog, 103),
    item("Timer &2", timer2Dialog, 112),
    item("&Watchdog", watchdogDialog, 109),
    end(),
    submenu("Se&rials"),
    item("Uart &0", uart0Dialog, 108),
    item("&SPI", spiDialog, 116),
    end(),
    item("&External Interrupts", extintDialog, 114),
    item("&Power Management Unit", pmuDialog, 115),
    item("I2C&M", i2cmDialog, 117),
    item("I2C&S", i2csDialog, 118),
};

}  // namespace

MenuTable menuRecords() {
    size_t skip = displayOnly() ? 1 : 0;  // the main clock item
    return {kMenu + skip, std::size(kMenu) - skip};
}

bool defineMenu() {
    MenuTable menu = menuRecords();
    for (size_t i = 0; i < menu.count; ++i)
        if (host.AgsiDefineMenuItem(&menu.records[i]) == 0) return false;
    return true;
}

}  // namespace tlv51
