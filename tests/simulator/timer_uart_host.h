#pragma once
// A small scripted simulator host for the timer and UART tests: SFR cells,
// VTRs and watches, host timers on the library's clock-period count. The
// tests set the time themselves, so every number of clock periods is exact.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/agsi.h"
#include "platform/ui/message_box.h"
#include "simulator/core/chip.h"
#include "simulator/core/hookup.h"
#include "simulator/core/regmap.h"
#include "simulator/core/timing.h"
#include "simulator/units/timer01.h"
#include "simulator/units/timer2.h"
#include "simulator/units/uart0.h"

namespace tlv51test {

struct FakeWatch {
    AGSICALLBACK callback = nullptr;
    bool running = false;  // a watch never re-enters itself
};

struct FakeTimer {
    AGSICALLBACK callback = nullptr;
    bool armed = false;
    uint64_t due = 0;
    int64_t lastSet = 0;  // the last value the library passed
};

struct FakeVtr {
    std::string name;
    uint32_t value = 0;
    std::vector<FakeWatch> watches;
    std::vector<uint32_t> writes;  // every value written, oldest first
};

struct FakeHostState {
    std::array<uint8_t, 256> memory{};    // direct data; 0x80..0xFF the SFRs
    std::array<uint8_t, 256> previous{};  // each SFR before its last AgsiWriteSFR
    int readValue = -1;                   // set by AgsiSetSFRReadValue inside a read watch
    int inInterrupt = 0;                  // what AgsiIsInInterrupt answers
    std::vector<std::string> commands;    // AgsiExecuteCommand texts
    std::array<std::vector<FakeWatch>, 256> readWatches, writeWatches;
    std::vector<FakeVtr> vtrs;  // handle = index + 1
    std::vector<FakeTimer> timers;
    uint32_t oscillator = 11059200;
    double clockFactor = 1.0;
    int windowUpdates = 0;
};

inline FakeHostState& fake() {
    static FakeHostState state;
    return state;
}

namespace fakefn {

inline void fire(std::vector<FakeWatch>& watches) {
    for (size_t i = 0; i < watches.size(); ++i) {
        if (watches[i].running) continue;
        watches[i].running = true;
        watches[i].callback();
        watches[i].running = false;
    }
}
inline int AgsiDefineSFR(const char*, AGSIADDR, int, int) {
    return 1;
}
inline AGSIVTR AgsiDefineVTR(const char* name, int, uint32_t initial) {
    fake().vtrs.push_back({name, initial, {}, {}});
    return static_cast<AGSIVTR>(fake().vtrs.size());
}
inline int AgsiDeclareInterrupt(const AgsiInterrupt*) {
    return 1;
}
inline int AgsiSetWatchOnSFR(AGSIADDR sfr, AGSICALLBACK callback, int access) {
    uint8_t a = sfr & 0xFF;
    if (access != AGSI_WRITE) fake().readWatches[a].push_back({callback});
    if (access != AGSI_READ) fake().writeWatches[a].push_back({callback});
    return 1;
}
inline int AgsiSetWatchOnVTR(AGSIVTR vtr, AGSICALLBACK callback, int) {
    fake().vtrs.at(vtr - 1).watches.push_back({callback});
    return 1;
}
inline int AgsiSetWatchOnMemory(AGSIADDR, AGSIADDR, AGSICALLBACK, int) {
    return 1;
}
inline AGSITIMER AgsiCreateTimer(AGSICALLBACK callback) {
    fake().timers.push_back({callback});
    return static_cast<AGSITIMER>(fake().timers.size());
}
inline int AgsiSetTimer(AGSITIMER timer, int64_t periods) {
    FakeTimer& t = fake().timers.at(timer - 1);
    t.lastSet = periods;
    t.armed = periods >= 0;
    t.due = tlv51::clockPeriods() + static_cast<uint64_t>(periods < 0 ? 0 : periods);
    return 1;
}
inline int AgsiDefineMenuItem(const AgsiMenu*) {
    return 1;
}
inline int AgsiReadSFR(AGSIADDR sfr, uint32_t* value, uint32_t* previous, uint32_t mask) {
    *value = fake().memory[sfr & 0xFF] & mask;
    if (previous) *previous = fake().previous[sfr & 0xFF] & mask;
    return 1;
}
inline int AgsiWriteSFR(AGSIADDR sfr, uint32_t value, uint32_t mask) {
    uint8_t& cell = fake().memory[sfr & 0xFF];
    fake().previous[sfr & 0xFF] = cell;
    cell = static_cast<uint8_t>((cell & ~mask) | (value & mask));
    fire(fake().writeWatches[sfr & 0xFF]);
    return 1;
}
inline int AgsiReadVTR(AGSIVTR vtr, uint32_t* value) {
    *value = fake().vtrs.at(vtr - 1).value;
    return 1;
}
inline int AgsiWriteVTR(AGSIVTR vtr, uint32_t value) {
    FakeVtr& v = fake().vtrs.at(vtr - 1);
    v.value = value;
    v.writes.push_back(value);
    fire(v.watches);
    return 1;
}
inline void AgsiSetSFRReadValue(uint32_t value) {
    fake().readValue = static_cast<int>(value & 0xFF);
}
inline int AgsiReadMemory(AGSIADDR address, uint32_t count, uint8_t* buffer) {
    for (uint32_t i = 0; i < count; ++i) buffer[i] = fake().memory[(address + i) & 0xFF];
    return 1;
}
inline int AgsiWriteMemory(AGSIADDR address, uint32_t count, const uint8_t* buffer) {
    for (uint32_t i = 0; i < count; ++i) fake().memory[(address + i) & 0xFF] = buffer[i];
    return 1;
}
inline AGSIADDR AgsiGetLastMemoryAddress() {
    return 0;
}
inline int AgsiIsSimulatorAccess() {
    return 0;
}
inline uint32_t AgsiGetProgramCounter() {
    return 0;
}
inline int AgsiIsInInterrupt() {
    return fake().inInterrupt;
}
inline int AgsiIsSleeping() {
    return 0;
}
inline uint64_t AgsiGetStates() {
    return 0;
}
inline void AgsiStopSimulator() {}
inline void AgsiTriggerReset() {}
inline void AgsiUpdateWindows() {
    ++fake().windowUpdates;
}
inline void AgsiHandleFocus(AGSIWINDOW) {}
inline uint32_t AgsiGetExternalClockRate() {
    return fake().oscillator;
}
inline uint32_t AgsiGetInternalClockRate() {
    return fake().oscillator;
}
inline double AgsiGetClockFactor() {
    return fake().clockFactor;
}
inline void AgsiMessage(const char*) {}
inline int AgsiGetTargetKey(const char*, char*, uint32_t) {
    return 0;
}
inline int AgsiSetTargetKey(const char*, const char*) {
    return 0;
}
inline int AgsiGetSymbolByName(const char*, uint32_t*) {
    return 0;
}
inline int AgsiGetSymbolByValue(uint32_t, char*, uint32_t) {
    return 0;
}
inline int AgsiExecuteCommand(const char* command) {
    fake().commands.push_back(command);
    return 1;
}
inline int AgsiRegisterExecCallBack(AGSIEXECCALLBACK) {
    return 1;
}

inline AgsiProc lookup(const AgsiHostModule*, const char* name) {
#define TLV_FAKE_LOOKUP(fn) \
    if (std::string(name) == #fn) return reinterpret_cast<AgsiProc>(&fn);
    AGSI_FUNCTIONS(TLV_FAKE_LOOKUP)
#undef TLV_FAKE_LOOKUP
    return nullptr;
}

}  // namespace fakefn

// Loads and resets the library against the fake host; the units under test
// are then driven by register writes, VTR writes and advancing time.
class TimerUartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake() = FakeHostState{};
        tlv51::resetLibraryState();
        tlv51::timer0State = {};
        tlv51::timer1State = {};
        tlv51::timer2State = {};
        tlv51::uart0State = {};
        AgsiInitRecord record{&module_, "", 0, "", 0};
        ASSERT_EQ(tlv51::initialise(record), 1u);
        ASSERT_EQ(tlv51::chipReset(), 1u);
        clearLogs();
    }
    void TearDown() override {
        tlv51::MenuTable menu = tlv51::menuRecords();
        for (size_t i = 0; i < menu.count; ++i) tlv51::killDialog(menu.records[i].dialog);
        tlv51::resetLibraryState();
    }
    // Opens a unit's dialog through its menu record.
    static tlv51::UnitDialog& open(tlv51::DialogSlot& slot) {
        tlv51::chooseDialog(&slot.record);
        return *slot.object;
    }

    // A write by the program: every write watch fires.
    static void write(uint8_t sfr, uint8_t value) { fakefn::AgsiWriteSFR(sfr, value, 0xFF); }
    // A read by the program: read watches fire first and may set the value read.
    static uint8_t read(uint8_t sfr) {
        fake().readValue = -1;
        fakefn::fire(fake().readWatches[sfr]);
        return fake().readValue >= 0 ? static_cast<uint8_t>(fake().readValue) : fake().memory[sfr];
    }
    static uint8_t sfr(uint8_t address) { return fake().memory[address]; }
    static void poke(uint8_t address, uint8_t value) { fake().memory[address] = value; }
    static FakeVtr& vtr(tlv51::Vtr v) { return fake().vtrs.at(tlv51::vtrHandle(v) - 1); }
    static void setVtr(tlv51::Vtr v, uint32_t value) {
        fakefn::AgsiWriteVTR(tlv51::vtrHandle(v), value);
    }
    static FakeTimer& hostTimer(tlv51::UnitTimer t) {
        return fake().timers.at(tlv51::chip.timers[static_cast<size_t>(t)] - 1);
    }
    static void clearLogs() {
        for (FakeVtr& v : fake().vtrs) v.writes.clear();
    }
    // Lets time pass, calling each host timer when it falls due.
    static void advance(uint64_t periods) {
        const uint64_t target = tlv51::mainClock.clockPeriods + periods;
        for (;;) {
            FakeTimer* next = nullptr;
            for (FakeTimer& t : fake().timers)
                if (t.armed && t.due <= target && (!next || t.due < next->due)) next = &t;
            if (!next) break;
            if (next->due > tlv51::mainClock.clockPeriods)
                tlv51::mainClock.clockPeriods = next->due;
            next->armed = false;
            next->callback();
        }
        tlv51::mainClock.clockPeriods = target;
    }

    AgsiHostModule module_{&fakefn::lookup, nullptr};
    platform::ui::ScriptedResponder boxes_;
    platform::ui::ResponderScope scope_{boxes_};
};

}  // namespace tlv51test
