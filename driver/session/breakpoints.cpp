#include "driver/session/breakpoints.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/memory.h"
#include "driver/session/session.h"
#include "driver/session/state.h"

namespace telvora {

namespace {
constexpr char kDeleteCommand[] = "BK %d";
constexpr uint32_t kNoAttribute = 0x80000000u;
constexpr uint16_t kReportedBits = 0x58;
constexpr uint16_t kBreakBits = AG_ATTR_BREAK_ENABLED | AG_ATTR_BREAK_DISABLED;
constexpr uint32_t kAddress24 = 0xFFFFFF;

// Program entry bits of the YBUS encoding, entries 0 to 5; later entries use 0x01.
constexpr uint8_t kYbusEntryBits[] = {0x01, 0x02, 0x08, 0x10, 0x20, 0x40};
constexpr uint8_t kYbusSummaryBase = 0x84;

// Code-bank spaces and where their comparator addresses lie.
struct BankMapping {
    uint8_t bank;
    uint32_t base;
    uint32_t mask;
};
constexpr BankMapping kBankMappings[] = {
    {0x80, 0x00000, 0xFFFF},
    {0x81, 0x00000, 0xFFFF},
    {0x82, 0x10000, 0x7FFF},
    {0x83, 0x18000, 0x7FFF},
};

BreakpointState gState;

AgdiBreakpoint* hostList() {
    AgdiBreakpoint** head = host().breakpoints;
    return head != nullptr ? *head : nullptr;
}

bool isProgramTag(uint8_t tag) {
    return comparatorKind(uint32_t{tag} << 24) == BP_PROGRAM;
}

uint32_t kindOfRecord(const AgdiBreakpoint* b) {
    return b->flags & AG_BP_KIND_MASK;
}

bool sameSpace(uint32_t a, uint32_t b) {
    const uint8_t ta = tagOf(a), tb = tagOf(b);
    return ta == tb || (isProgramTag(ta) && isProgramTag(tb));
}

bool sameCodeAddress(uint32_t a, uint32_t b) {
    return isProgramTag(tagOf(a)) && isProgramTag(tagOf(b)) && ((a ^ b) & kAddress24) == 0;
}

// Attribute word of an address; code maps are made on demand.
uint16_t* attributeOf(uint32_t address) {
    if (comparatorKind(address) == BP_PROGRAM) return codeAttributePointer(address);
    const MapSlot slot = mapSlot(address);
    return slot.map != nullptr ? &slot.map->attributes[slot.offset] : nullptr;
}

void setBreakBits(uint16_t* attribute, uint16_t bits) {
    *attribute = static_cast<uint16_t>((*attribute & ~kBreakBits) | bits);
}
void swapBreakBit(uint16_t* attribute, uint16_t from, uint16_t to) {
    if (*attribute & from) setBreakBits(attribute, to);
}

// Asks the host to delete, with "BK n", the first breakpoint in its list
// that matches.
template <typename Match>
void deleteFirstMatching(Match match) {
    int number = 0;
    for (AgdiBreakpoint* b = hostList(); b != nullptr; b = b->next, ++number) {
        if (match(b)) {
            char line[32];
            std::snprintf(line, sizeof line, kDeleteCommand, number);
            runHostCommand(line);
            return;
        }
    }
}

void deleteFirstOfSpace(uint32_t address, uint32_t kind) {
    deleteFirstMatching([&](const AgdiBreakpoint* b) {
        return kindOfRecord(b) == kind && sameSpace(b->address, address);
    });
}

void deleteExecutionAt(uint32_t address) {
    deleteFirstMatching([&](const AgdiBreakpoint* b) {
        return kindOfRecord(b) == AG_BP_EXEC && sameCodeAddress(b->address, address);
    });
}

int addProgram(uint32_t address) {
    const uint32_t at = comparatorAddress(address);
    std::vector<ProgramComparator>& table = gState.program;
    for (const ProgramComparator& e : table)
        if (e.address == at) return BP_ADDED;
    if (targetWords().noPc) return BP_REFUSED;
    const uint32_t capacity = ipCaps().hwBreakpointCount;
    if (capacity == 0) return BP_REFUSED;
    if (capacity == 1) {
        if (table.empty()) {
            table.push_back({1, at});
            return BP_ADDED;
        }
        table[0] = {1, at};
        return BP_EVICTED;
    }
    if (table.size() >= capacity) {
        table.erase(table.begin());
        table.push_back({1, at});
        return BP_EVICTED;
    }
    table.push_back({1, at});
    return BP_ADDED;
}

int setDataComparator(DataComparator& c, uint32_t address, const AgdiBreakpoint* record) {
    const int result = c.access != 0 ? BP_EVICTED : BP_ADDED;
    uint8_t access = record != nullptr ? record->accessKind : 0;
    uint8_t value = 0;
    if (record != nullptr && parseCompareValue(record->expression, value))
        access = static_cast<uint8_t>(access | (access << 2));
    c = DataComparator{1, access, value, address & kAddress24};
    return result;
}

// Enable refresh: the host's enabled bits into the comparators.
void refreshEnables() {
    const bool banking = codeBanking().active;
    for (AgdiBreakpoint* b = hostList(); b != nullptr; b = b->next) {
        const uint32_t enabled = (b->flags & AG_BP_ENABLED) ? 1 : 0;
        const int kind = comparatorKind(b->address);
        if (kind != BP_PROGRAM) {
            gState.data[kind - 1].enabled = enabled;
            continue;
        }
        const uint32_t at = comparatorAddress(b->address);
        for (ProgramComparator& e : gState.program) {
            const bool match = banking && (e.address >> 16) == 0
                                   ? (e.address & 0xFFFF) == (at & 0xFFFF)
                                   : e.address == at;
            if (match) e.enabled = enabled;
        }
    }
}

void countEnabledByKind() {
    for (uint32_t& n : gState.enabledByKind) n = 0;
    for (AgdiBreakpoint* b = hostList(); b != nullptr; b = b->next) {
        const uint32_t kind = kindOfRecord(b);
        if ((b->flags & AG_BP_ENABLED) && kind < 3) ++gState.enabledByKind[kind];
    }
}

void putData(uint8_t* out, const DataComparator& c, bool longForm) {
    out[0] = c.enabled ? c.access : 0;
    out[1] = c.value;
    if (longForm)
        putAddress24(out + 2, c.address);
    else
        out[2] = static_cast<uint8_t>(c.address);
}

// Bytes 5 to 15 of every load packet: comparators A and C short, B long.
void putDataComparators(LoadPacket& p) {
    putData(&p[5], gState.data[BP_INTERNAL - 1], false);
    putData(&p[8], gState.data[BP_DIRECT - 1], false);
    putData(&p[11], gState.data[BP_EXTERNAL - 1], true);
}

uint8_t ybusEntryBit(size_t i) {
    return i < sizeof kYbusEntryBits ? kYbusEntryBits[i] : kYbusEntryBits[0];
}

void putProgramEntry(uint8_t* out, size_t i, const ProgramComparator* e, int32_t interface) {
    const uint8_t index = static_cast<uint8_t>(i << 4);
    const bool on = e != nullptr && e->enabled;
    switch (interface) {
        case INTERFACE_WBUS:
            out[0] = on ? index + 1 : index;
            break;
        case INTERFACE_JTAG:
            out[0] = on ? index + 3 : index + 2;
            break;
        default:
            out[0] = on ? ybusEntryBit(i) : 0;
            break;
    }
    if (on)
        putAddress24(out + 1, e->address);
    else
        out[1] = out[2] = out[3] = 0;
}
}  // namespace

BreakpointState& breakpointState() {
    return gState;
}

void resetBreakpointState() {
    gState = BreakpointState{};
}

int comparatorKind(uint32_t address) {
    switch (tagOf(address)) {
        case AG_TAG_XDATA:
            return BP_EXTERNAL;
        case AG_TAG_DATA:
            return BP_DIRECT;
        case AG_TAG_IDATA:
            return BP_INTERNAL;
        default:
            return BP_PROGRAM;
    }
}

uint32_t comparatorAddress(uint32_t address) {
    for (const BankMapping& m : kBankMappings)
        if (bankOf(address) == m.bank) return m.base + (address & m.mask);
    return address & kAddress24;
}

bool parseCompareValue(const char* expression, uint8_t& value) {
    if (expression == nullptr) return false;
    const char* p = std::strstr(expression, "==");
    if (p == nullptr) return false;
    p += 2;
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (std::isalnum(static_cast<unsigned char>(*p))) ++p;
    std::string digits(start, static_cast<size_t>(p - start));
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.erase(0, 2);
    } else if (digits.size() > 1 && std::strchr("hHxX", digits.back()) != nullptr) {
        base = 16;
        digits.pop_back();
    }
    if (digits.empty() || digits.size() > 8) return false;
    char* end = nullptr;
    const unsigned long n = std::strtoul(digits.c_str(), &end, base);
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(digits[0])) || n > 0xFF)
        return false;
    value = static_cast<uint8_t>(n);
    return true;
}

int addBreakpoint(int kind, uint32_t address, const AgdiBreakpoint* record) {
    if (kind == BP_PROGRAM) return addProgram(address);
    if (kind < BP_INTERNAL || kind > BP_DIRECT) return BP_REFUSED;
    return setDataComparator(gState.data[kind - 1], address, record);
}

void removeBreakpoint(int kind, uint32_t address) {
    if (kind == BP_PROGRAM) {
        const uint32_t at = comparatorAddress(address);
        std::vector<ProgramComparator>& t = gState.program;
        for (auto it = t.begin(); it != t.end(); ++it) {
            if (it->address == at) {
                t.erase(it);
                return;
            }
        }
        return;
    }
    if (kind < BP_INTERNAL || kind > BP_DIRECT) return;
    // The host deletes an evicted breakpoint after its successor took the
    // comparator: only the comparator still holding this one is freed.
    DataComparator& c = gState.data[kind - 1];
    if (c.access != 0 && c.address == (address & kAddress24)) c = DataComparator{};
}

std::vector<LoadPacket> buildLoadPackets() {
    const int32_t interface = settings().interfaceType;
    const bool ybus = interface == INTERFACE_YBUS;
    const std::vector<ProgramComparator>& t = gState.program;
    const size_t n = ybus ? t.size() : ipCaps().hwBreakpointCount;
    std::vector<LoadPacket> packets;
    for (size_t i = 0; i < n; ++i) {
        const ProgramComparator* e = i < t.size() ? &t[i] : nullptr;
        if (ybus && (e == nullptr || !e->enabled)) continue;
        LoadPacket p{};
        p[0] = cmd::kLoadBreakpoints;
        putProgramEntry(&p[1], i, e, interface);
        putDataComparators(p);
        packets.push_back(p);
    }
    if (ybus) {
        LoadPacket p{};
        p[0] = cmd::kLoadBreakpoints;
        p[1] = kYbusSummaryBase;
        for (size_t i = 0; i < t.size() && i < sizeof kYbusEntryBits; ++i)
            if (t[i].enabled) p[1] |= kYbusEntryBits[i];
        putDataComparators(p);
        packets.push_back(p);
    }
    return packets;
}

bool loadBreakpoints() {
    refreshEnables();
    uint8_t reply[kMaxReadBytes];
    for (const LoadPacket& p : buildLoadPackets())
        if (exchange(p.data(), kLoadPacketSize, reply, sizeof reply) == EXCHANGE_LINK_LOST)
            return false;
    return true;
}

void saveAndAddBreakpoint(uint32_t address) {
    gState.saved = gState.program;
    const ProgramComparator entry{1, comparatorAddress(address)};
    if (gState.program.empty())
        gState.program.push_back(entry);
    else
        gState.program[0] = entry;
}

void restoreBreakpoints() {
    gState.program = gState.saved;
}

int queryBreakpoint(uint32_t address) {
    const uint32_t at = comparatorAddress(address);
    for (const ProgramComparator& e : gState.program)
        if (e.enabled && e.address == at) return 0;
    return 1;
}

bool armBreakpoints(uint32_t until) {
    if (gState.armDepth != 0) return false;
    gState.armDepth = 1;
    countEnabledByKind();
    gState.temporary = enabledExecutionBreakpointAt(until);
    return loadBreakpoints();
}

bool disarmBreakpoints() {
    if (gState.armDepth == 0) return false;
    gState.armDepth = 0;
    countEnabledByKind();
    return loadBreakpoints();
}

AgdiBreakpoint* enabledExecutionBreakpointAt(uint32_t address) {
    for (AgdiBreakpoint* b = hostList(); b != nullptr; b = b->next)
        if ((b->flags & AG_BP_ENABLED) && kindOfRecord(b) == AG_BP_EXEC &&
            sameCodeAddress(b->address, address))
            return b;
    return nullptr;
}

int hostBreakpointNumber(const AgdiBreakpoint* record) {
    int number = 0;
    for (AgdiBreakpoint* b = hostList(); b != nullptr; b = b->next, ++number)
        if (b == record) return number;
    return -1;
}

uint32_t bpInfo(uint16_t code, uint32_t* address) {
    const bool running = session().cpuRunning;
    if (running && gState.reloadPending) {
        (void)loadBreakpoints();
        gState.reloadPending = false;
    }
    uint32_t result = 0;
    if (code == 5 || code == 6) {
        for (AgdiBreakpoint* b = hostList(); b != nullptr; b = b->next) {
            if (kindOfRecord(b) != AG_BP_EXEC) continue;
            uint16_t* attribute = attributeOf(b->address);
            if (code == 5) {
                if (!(b->flags & AG_BP_ENABLED)) continue;
                if (attribute != nullptr)
                    swapBreakBit(attribute, AG_ATTR_BREAK_ENABLED, AG_ATTR_BREAK_DISABLED);
            } else {
                if (attribute != nullptr) setBreakBits(attribute, 0);
                removeBreakpoint(comparatorKind(b->address), b->address);
            }
            ++result;
        }
        if (code == 5) (void)loadBreakpoints();
    } else if (address != nullptr) {
        uint16_t* attribute = attributeOf(*address);
        if (attribute == nullptr) {
            result = kNoAttribute;
        } else {
            switch (code) {
                case 1:
                case 7:
                    result = *attribute & kReportedBits;
                    break;
                case 8:
                    swapBreakBit(attribute, AG_ATTR_BREAK_DISABLED, AG_ATTR_BREAK_ENABLED);
                    break;
                case 9:
                    swapBreakBit(attribute, AG_ATTR_BREAK_ENABLED, AG_ATTR_BREAK_DISABLED);
                    break;
                case 10:
                    setBreakBits(attribute, 0);
                    removeBreakpoint(BP_PROGRAM, *address);
                    break;
                case 11: {
                    const int added = addBreakpoint(BP_PROGRAM, *address, nullptr);
                    if (added == BP_REFUSED) {
                        deleteExecutionAt(*address);
                        hostCall(AG_CB_REFRESH, nullptr);
                    } else {
                        setBreakBits(attribute, AG_ATTR_BREAK_ENABLED);
                        if (added == BP_EVICTED) deleteFirstOfSpace(*address, AG_BP_EXEC);
                    }
                    break;
                }
                default:
                    break;
            }
        }
    }
    if (session().cpuRunning) gState.reloadPending = true;
    return result;
}

AgdiBreakpoint* breakFunc(uint16_t code, uint16_t, uint32_t* address, AgdiBreakpoint* record) {
    const uint32_t at = address != nullptr ? *address : record != nullptr ? record->address : 0;
    const int kind = record != nullptr ? comparatorKind(record->address) : BP_PROGRAM;
    const bool running = session().cpuRunning;
    uint16_t* attribute = nullptr;
    if (code != 5) {
        attribute = attributeOf(at);
        if (attribute == nullptr) {
            // External data above the first bank has no map until asked for;
            // the request goes on once it exists rather than being dropped.
            AgdiAddress make{};
            make.address = at;
            (void)memAtt(AG_MEMATT_POINTER, 0, &make);
            attribute = attributeOf(at);
            if (attribute == nullptr) return nullptr;
        }
    }
    switch (code) {
        case 1:
        case 4:
            if (record != nullptr)
                setBreakBits(attribute, (record->flags & AG_BP_ENABLED) ? AG_ATTR_BREAK_ENABLED
                                                                        : AG_ATTR_BREAK_DISABLED);
            if (running) (void)loadBreakpoints();
            break;
        case 2:
            setBreakBits(attribute, 0);
            removeBreakpoint(kind, at);
            if (running) (void)loadBreakpoints();
            break;
        case 5:
            if (record != nullptr && kindOfRecord(record) == AG_BP_ACCESS)
                gState.accessPending = true;
            break;
        case 7:
            if (gState.accessPending) {
                gState.accessPending = false;
                if (addBreakpoint(kind, at, record) == BP_EVICTED)
                    deleteFirstOfSpace(at, AG_BP_ACCESS);
                if (running) (void)loadBreakpoints();
            }
            break;
        default:
            break;
    }
    return record;
}

}  // namespace telvora
