#pragma once
// What the rest of the console needs of the host's breakpoint list: naming
// the breakpoint a run stopped on, and announcing the list to a new session.

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/target.h"

namespace frontend {

class Engine;

// An enabled access breakpoint and the value at its address before a run.
struct AccessWatch {
    size_t number;
    uint32_t address;
    uint8_t before;
    bool readable;
};

// Taken before a run, so the stop can tell which access breakpoint fired.
std::vector<AccessWatch> watchAccessBreakpoints(Engine& dbg);
// "breakpoint 2 at C:0x0213 (main), count 3" when the run stopped on the hit
// of an enabled execution breakpoint at pc (its count starts again), else "".
// Call once per stop. A breakpoint whose condition is false at the stop
// gives "" and sets runOn: the run goes on. number receives its number.
std::string executionBreakpointStop(Engine& dbg, uint32_t pc, bool& runOn, int* number = nullptr);
// "access breakpoint 1, WRITE X:0x0005, value 0x01" for the access
// breakpoint that stopped the run, else ""; number receives its number. A
// target that cannot tell which of several armed ones fired gets them all
// listed as candidates ("access breakpoint 0 or 1 (...): 0: ..., changed;
// 1: ...") and number -1.
std::string accessBreakpointStop(Engine& dbg, const std::vector<AccessWatch>& watches,
                                 int* number = nullptr);

// The list as data, in its order (a breakpoint's number is its place). The
// id stays with a breakpoint while others come and go.
struct BreakpointEntry {
    uint64_t id = 0;
    TargetBreakpoint armed;
};
std::vector<BreakpointEntry> breakpointEntries();
// A new session's comparators are empty: the list goes to the driver again.
void announceBreakpoints(Engine& dbg);
// The target's breakpoints for the user's list, place by place.
std::vector<TargetBreakpoint> userTargetBreakpoints();

// How many breakpoints the target holds for the list, one per place (a
// hidden one a run adds goes after them).
size_t targetBreakpointCount();
// Whether an execution breakpoint of the list sits at a code address.
bool executionBreakpointAt(uint32_t address);
// Whether a run would stop at a breakpoint of the list.
bool anyEnabledBreakpoint();

}  // namespace frontend
