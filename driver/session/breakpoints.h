#pragma once
// Hardware breakpoints: the host keeps its own list and tells the driver of
// changes; the driver maps them onto the debug IP's program-address
// comparators and its three data comparators, evicting the oldest when they
// run out, and loads them into the IP with command 0x12.

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/agdi.h"

namespace telvora {

// Comparator kinds of the manager's operations.
enum : int {
    BP_PROGRAM = 0,
    BP_INTERNAL = 1,  // comparator A, tag 0xF3
    BP_EXTERNAL = 2,  // comparator B, tag 0x01
    BP_DIRECT = 3     // comparator C, tag 0xF0 (data and SFRs)
};

// Results of add.
enum : int { BP_ADDED = 0, BP_REFUSED = 1, BP_EVICTED = 2 };

struct ProgramComparator {
    uint32_t enabled;
    uint32_t address;  // bits 0 to 23
};

struct DataComparator {
    uint32_t enabled;
    uint8_t access;  // 0: comparator free
    uint8_t value;
    uint32_t address;
};

constexpr int kLoadPacketSize = 16;
using LoadPacket = std::array<uint8_t, kLoadPacketSize>;

struct BreakpointState {
    std::vector<ProgramComparator> program;
    std::vector<ProgramComparator> saved;
    DataComparator data[3];  // A, B, C
    uint32_t enabledByKind[3];
    AgdiBreakpoint* temporary;
    int armDepth;
    bool accessPending;
    bool reloadPending;
};
BreakpointState& breakpointState();
// Empties the comparator tables (session start, tests).
void resetBreakpointState();

// Comparator kind of a host address by its tag.
int comparatorKind(uint32_t address);
// Program comparator address of a code address (code-bank mapping).
uint32_t comparatorAddress(uint32_t address);
// The value after "==" in an expression text; false when there is none.
bool parseCompareValue(const char* expression, uint8_t& value);

// ---- manager operations ------------------------------------------------------
int addBreakpoint(int kind, uint32_t address, const AgdiBreakpoint* record);
void removeBreakpoint(int kind, uint32_t address);
std::vector<LoadPacket> buildLoadPackets();
bool loadBreakpoints();  // enable refresh from the host list, then command 0x12
void saveAndAddBreakpoint(uint32_t address);
void restoreBreakpoints();
int queryBreakpoint(uint32_t address);  // 0 when an enabled entry holds it
bool armBreakpoints(uint32_t until);
bool disarmBreakpoints();

// ---- the host's list -----------------------------------------------------------
// Enabled execution breakpoint at a code address, or null.
AgdiBreakpoint* enabledExecutionBreakpointAt(uint32_t address);
// Position of a record in the host's list, counted from 0; -1 when absent.
int hostBreakpointNumber(const AgdiBreakpoint* record);

// ---- exports ---------------------------------------------------------------------
uint32_t bpInfo(uint16_t code, uint32_t* address);
AgdiBreakpoint* breakFunc(uint16_t code, uint16_t number, uint32_t* address,
                          AgdiBreakpoint* record);

}  // namespace telvora
