#pragma once
// The one simulated chip of the loaded library: its modes, the handles the
// host gave it, and the entry point behind AgsiEntry.

#include <array>
#include <cstdint>
#include <string>

#include "interfaces/agsi.h"
#include "simulator/core/host.h"
#include "simulator/core/regmap.h"

namespace tlv51 {

struct ChipState {
    // No watches or timers, no SFR writes in the reset, inert pin controls.
    bool displayOnly = false;
    // Set while the chip reset runs; units that honour it ignore their watches.
    bool resetInProgress = false;
    bool initialised = false;
    std::string deviceName;  // from "-d"; kept, read by nothing else
    AgsiInitRecord init{};
    std::array<AGSIVTR, kVtrCount> vtrs{};
    std::array<AGSITIMER, kUnitTimerCount> timers{};
};

extern ChipState chip;

inline bool displayOnly() {
    return chip.displayOnly;
}
inline bool resetInProgress() {
    return chip.resetInProgress;
}

struct ParsedOptions {
    bool displayOnly = false;
    bool hasDevice = false;
    std::string device;
};
// "-h" anywhere, "-d NAME" (the last one counts), other "-x" ignored.
ParsedOptions parseOptions(const char* options);

// The behaviour behind the exported AgsiEntry.
uint32_t agsiEntry(uint32_t code, void* argument);

uint32_t initialise(const AgsiInitRecord& record);
// Returns 1 when every register write succeeded.
uint32_t chipReset();

// Back to the state of a freshly loaded library (tests).
void resetLibraryState();

}  // namespace tlv51
