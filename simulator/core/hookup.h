#pragma once
// How each unit is hooked up to the simulator: its watches and host timers
// in installation order, and the peripheral menu.

#include <cstddef>
#include <cstdint>

#include "interfaces/agsi.h"
#include "simulator/core/host.h"
#include "simulator/core/regmap.h"

namespace tlv51 {

enum class HookKind : uint8_t { SfrWatch, VtrWatch, Timer };

struct Hookup {
    HookKind kind;
    uint8_t sfr;      // SfrWatch
    Vtr vtr;          // VtrWatch
    uint8_t access;   // SfrWatch: AGSI_READ, AGSI_WRITE or AGSI_READWRITE
    UnitTimer timer;  // Timer
    AGSICALLBACK callback;
};

extern const Hookup kHookups[];
extern const size_t kHookupCount;

// Installs the table; stops at once when a timer cannot be created, a failed
// watch only turns the result false.
[[nodiscard]] bool installHookups();

// Defines the menu records in order, stopping at the first that fails. The
// "&Main clock" item is left out in display-only mode.
[[nodiscard]] bool defineMenu();

// The menu as the host gets it (display-only leaves out the first record).
struct MenuTable {
    const AgsiMenu* records;
    size_t count;
};
MenuTable menuRecords();

}  // namespace tlv51
