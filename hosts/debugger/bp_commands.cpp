// Breakpoints in the command window's style. The host owns the breakpoint
// records and their list (the driver reads it through the head cell handed
// over at start); each change is announced to the driver the way the IDE
// does: execution breakpoints through AG_BpInfo, access breakpoints through
// AG_BreakFunc's announce and commit, enable, disable and delete through
// AG_BreakFunc. Breakpoint numbers are positions in the list, counted from 0,
// as the driver's "BK n" requests use them.

#include "hosts/debugger/bp_commands.h"

#include <cctype>
#include <cstdio>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "hosts/debugger/run_commands.h"
#include "hosts/debugger/symbols.h"

namespace tlvdbg {
namespace {

// Operation codes for the first argument of AG_BreakFunc; every access breakpoint sends ANNOUNCE
// then COMMIT, always as a pair and in that order, with the same number, address and record.
enum : uint16_t {
    BREAK_ENABLE = 1,
    BREAK_DELETE = 2,
    BREAK_ANNOUNCE_ACCESS = 5,
    BREAK_COMMIT_ACCESS = 7
};
// The one AG_BpInfo operation used here: an execution breakpoint is added at the address passed by
// pointer.
enum : uint16_t { BPINFO_ADD_EXECUTION = 11 };

// Pairs a BS keyword with the value stored in the record's accessKind; kAccessKinds serves both
// ways, word to value in setBreakpoint and value to word in accessWord and listBreakpoints.
struct AccessKind {
    const char* word;
    uint8_t access;
};
constexpr AccessKind kAccessKinds[] = {{"READ", 1}, {"WRITE", 2}, {"READWRITE", 3}};

// The record is what the driver sees through the chain; record.command and record.expression point
// into the strings below. std::list never moves its elements, so those pointers and the chain's
// next pointers stay valid while other breakpoints are added or removed.
struct HostBreakpoint {
    AgdiBreakpoint record{};
    uint32_t count = 1;  // as set; the driver counts the record's copy down
    // Text of a quoted BS field; when it is non-empty, executionBreakpointStop never reports a
    // stop for this breakpoint.
    std::string command;
    // Everything after the access keyword, trimmed, including any "== value" part, e.g. "X:0x0005
    // == 1".
    std::string expression;
    std::string shownAddress;  // as typed
};

// A function-local static shared by every command here; it is built on first use and lasts for the
// rest of the program, which lets announceBreakpoints send the whole list again.
std::list<HostBreakpoint>& hostBreakpoints() {
    static std::list<HostBreakpoint> list;
    return list;
}

// The record chain follows the list's order; the head cell points at it.
void relink(Debugger& dbg) {
    // Walks the list backwards, so each record's next points at its successor: for A, B, C the
    // result is C.next = null, B.next = &C, A.next = &B, and the head gets &A (null for an empty
    // list). This must run after every insert or removal and before the driver is told.
    AgdiBreakpoint* previous = nullptr;
    for (auto it = hostBreakpoints().rbegin(); it != hostBreakpoints().rend(); ++it) {
        it->record.next = previous;
        previous = &it->record;
    }
    *dbg.breakpointHead() = previous;
}

std::string upper(std::string s) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Fields split at commas outside double quotes.
std::vector<std::string> fields(const std::string& text) {
    // Starts with one empty field, so even empty text yields f[0] == "", which callers index
    // without a size check. Quote characters stay in the field: a,"x,y" gives a and "x,y" with its
    // quotes, and setExecution relies on those quotes to tell a command from a count.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    for (std::string& f : out) f = trim(f);
    return out;
}

// Linear walk to position number; nullptr past the end. Every later number shifts down by one
// after a deletion.
HostBreakpoint* byNumber(size_t number) {
    size_t i = 0;
    for (HostBreakpoint& b : hostBreakpoints())
        if (i++ == number) return &b;
    return nullptr;
}

// Compares only the low 24 bits and ignores the top byte, which holds the space tag. So
// AG_TAG_CODE and AG_TAG_CODE_FF addresses with the same offset count as one location.
bool sameCode(uint32_t a, uint32_t b) {
    return ((a ^ b) & 0xFFFFFF) == 0;
}

// BS <address>[, <count>]["command"]
bool setExecution(Debugger& dbg, const std::string& args) {
    // f[0] is the address. Later fields are a count or a quoted command, in any order, and the
    // last one of each kind wins.
    const std::vector<std::string> f = fields(args);
    uint32_t address = 0;
    if (f[0].empty() || !resolveAddress(dbg, f[0], address)) {
        dbg.err() << "*** Bad address: " << f[0] << "\n";
        return false;
    }
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag != AG_TAG_CODE_FF && tag != AG_TAG_CODE) {
        dbg.err() << "*** An execution breakpoint needs a code address (for data use BS "
                     "READ|WRITE|READWRITE)\n";
        return false;
    }
    // Defaults to 1 when no count field is given; an explicit 0 is rejected below.
    uint32_t count = 1;
    std::string command;
    for (size_t i = 1; i < f.size(); ++i) {
        if (f[i].size() >= 2 && f[i].front() == '"' && f[i].back() == '"') {
            command = f[i].substr(1, f[i].size() - 2);
        } else if (!parseNumber(f[i], count) || count == 0) {
            dbg.err() << "*** Bad count: " << f[i] << "\n";
            return false;
        }
    }
    // At most one execution breakpoint per code location, checked with sameCode; disabled ones
    // count too.
    for (HostBreakpoint& b : hostBreakpoints()) {
        if ((b.record.flags & AG_BP_KIND_MASK) == AG_BP_EXEC &&
            sameCode(b.record.address, address)) {
            dbg.err() << "*** A breakpoint is already set at " << describeCodeAddress(address)
                      << "\n";
            return false;
        }
    }
    // The element is placed first, so its strings sit at their final address before record.command
    // takes c_str(); an empty command leaves the pointer null.
    HostBreakpoint& b = hostBreakpoints().emplace_back();
    b.command = command;
    b.shownAddress = describeCodeAddress(address);
    b.record.flags = AG_BP_ENABLED | AG_BP_EXEC;
    b.record.address = address;
    b.count = count;
    b.record.count = count;
    b.record.command = b.command.empty() ? nullptr : b.command.c_str();
    // The chain is relinked before AG_BpInfo; only the address is passed, and the record is
    // reachable through the head.
    relink(dbg);
    dbg.driver().AG_BpInfo(BPINFO_ADD_EXECUTION, &address);
    return true;
}

// BS READ|WRITE|READWRITE <space>:<address> [== <value>]
bool setAccess(Debugger& dbg, uint8_t access, const std::string& rest) {
    // Without "==", compare is npos, and substr(0, npos) takes the whole rest as the address.
    const size_t compare = rest.find("==");
    const std::string where = trim(rest.substr(0, compare));
    uint32_t address = 0;
    if (where.empty() || !resolveAddress(dbg, where, address)) {
        dbg.err() << "*** Bad address: " << where << "\n";
        return false;
    }
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag != AG_TAG_XDATA && tag != AG_TAG_DATA && tag != AG_TAG_IDATA) {
        dbg.err() << "*** An access breakpoint needs an X:, D: or I: address\n";
        return false;
    }
    uint32_t value = 0;
    // A compare value after "==" must parse and fit in one byte, 0 to 255; otherwise nothing is
    // added.
    if (compare != std::string::npos &&
        (!parseNumber(rest.substr(compare + 2), value) || value > 0xFF)) {
        dbg.err() << "*** Bad compare value: " << trim(rest.substr(compare + 2)) << " (0 to 255)\n";
        return false;
    }
    HostBreakpoint& b = hostBreakpoints().emplace_back();
    b.expression = trim(rest);
    b.shownAddress = where;
    b.record.flags = AG_BP_ENABLED | AG_BP_ACCESS;
    b.record.address = address;
    b.record.accessKind = access;
    // Access breakpoints always use count 1; b.count also keeps its default of 1, which announce
    // copies back.
    b.record.count = 1;
    b.record.expression = b.expression.c_str();
    relink(dbg);
    // The new breakpoint is last, so its number is size - 1.
    const uint16_t number = static_cast<uint16_t>(hostBreakpoints().size() - 1);
    dbg.driver().AG_BreakFunc(BREAK_ANNOUNCE_ACCESS, number, &address, &b.record);
    dbg.driver().AG_BreakFunc(BREAK_COMMIT_ACCESS, number, &address, &b.record);
    return true;
}

bool setBreakpoint(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    // The first word is upper-cased before matching, so "bs write X:5" selects WRITE and passes "
    // X:5" on (setAccess trims it). Any other first word sends the whole text to setExecution as
    // an address.
    const std::string text = trim(args);
    const size_t cut = text.find_first_of(" \t");
    const std::string first = upper(text.substr(0, cut));
    for (const AccessKind& k : kAccessKinds)
        if (first == k.word)
            return setAccess(dbg, k.access, cut == std::string::npos ? "" : text.substr(cut));
    return setExecution(dbg, text);
}

bool isAccess(const HostBreakpoint& b) {
    return (b.record.flags & AG_BP_KIND_MASK) == AG_BP_ACCESS;
}

// Falls back to "ACCESS" for a value not found in kAccessKinds.
const char* accessWord(uint8_t access) {
    for (const AccessKind& k : kAccessKinds)
        if (k.access == access) return k.word;
    return "ACCESS";
}

// "WRITE X:0x0005 == 1" or "C:0x020F (main)".
std::string describe(const HostBreakpoint& b) {
    if (isAccess(b)) return std::string(accessWord(b.record.accessKind)) + " " + b.expression;
    return b.shownAddress;
}

// Sends one breakpoint again as if newly set: the record's count is refilled from b.count, then
// the add is sent. A disabled one then gets BREAK_ENABLE, and its record's flags, without
// AG_BP_ENABLED, carry the off state.
void announce(Debugger& dbg, HostBreakpoint& b, uint16_t number) {
    uint32_t address = b.record.address;
    b.record.count = b.count;
    if (isAccess(b)) {
        dbg.driver().AG_BreakFunc(BREAK_ANNOUNCE_ACCESS, number, &address, &b.record);
        dbg.driver().AG_BreakFunc(BREAK_COMMIT_ACCESS, number, &address, &b.record);
    } else {
        dbg.driver().AG_BpInfo(BPINFO_ADD_EXECUTION, &address);
    }
    if (!(b.record.flags & AG_BP_ENABLED)) {
        address = b.record.address;
        dbg.driver().AG_BreakFunc(BREAK_ENABLE, number, &address, &b.record);
    }
}

// Numbers each entry by its position, marked E or D. An access entry shows its keyword and
// expression. An execution entry shows the address as typed, the record's count (the copy the
// driver counts down, not the count as set) and any command.
bool listBreakpoints(Debugger& dbg, const std::string&) {
    size_t number = 0;
    for (const HostBreakpoint& b : hostBreakpoints()) {
        const AgdiBreakpoint& r = b.record;
        char line[64];
        std::snprintf(line, sizeof line, " %2zu: (%c) ", number++,
                      (r.flags & AG_BP_ENABLED) ? 'E' : 'D');
        dbg.out() << line;
        if ((r.flags & AG_BP_KIND_MASK) == AG_BP_ACCESS) {
            for (const AccessKind& k : kAccessKinds)
                if (k.access == r.accessKind) dbg.out() << k.word << " ";
            dbg.out() << b.expression << "\n";
            continue;
        }
        dbg.out() << b.shownAddress << ", count " << r.count;
        if (!b.command.empty()) dbg.out() << ", \"" << b.command << "\"";
        dbg.out() << "\n";
    }
    if (number == 0) dbg.out() << "No breakpoints.\n";
    return true;
}

// The breakpoints a BK, BD or BE argument names: "n" or "*".
bool pick(Debugger& dbg, const std::string& args, std::vector<HostBreakpoint*>& out) {
    // "*" picks every breakpoint in list order. Anything else must be one number naming an
    // existing position; bad or empty text prints an error and picks nothing.
    const std::string text = trim(args);
    if (text == "*") {
        for (HostBreakpoint& b : hostBreakpoints()) out.push_back(&b);
        return true;
    }
    uint32_t number = 0;
    HostBreakpoint* b = parseNumber(text, number) ? byNumber(number) : nullptr;
    if (b == nullptr) {
        dbg.err() << "*** No breakpoint " << (text.empty() ? "(none given)" : text) << "\n";
        return false;
    }
    out.push_back(b);
    return true;
}

// The position of target in the list; a pointer that is not in the list gets the list's size.
uint16_t numberOf(const HostBreakpoint* target) {
    uint16_t n = 0;
    for (const HostBreakpoint& b : hostBreakpoints()) {
        if (&b == target) break;
        ++n;
    }
    return n;
}

bool killBreakpoints(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    std::vector<HostBreakpoint*> chosen;
    if (!pick(dbg, args, chosen)) return false;
    // numberOf is computed again for each pointer, because each deletion shifts later positions
    // down: BK * on three breakpoints sends every delete as number 0.
    for (HostBreakpoint* b : chosen) {
        uint32_t address = b->record.address;
        const uint16_t number = numberOf(b);
        if (dbg.runningDriverRequest())
            dbg.out() << "Breakpoint " << number << " (" << describe(*b)
                      << ") deleted: the target has no hardware comparator left for it.\n";
        // Out of the list first, so the driver never finds a deleted record.
        AgdiBreakpoint record = b->record;
        // A copy with next cleared goes to the driver, because remove_if destroys the list
        // element.
        record.next = nullptr;
        hostBreakpoints().remove_if([b](const HostBreakpoint& h) { return &h == b; });
        relink(dbg);
        dbg.driver().AG_BreakFunc(BREAK_DELETE, number, &address, &record);
    }
    return true;
}

// Sets or clears the flag in place, then sends BREAK_ENABLE in both cases; the record's flags tell
// the driver which.
bool enable(Debugger& dbg, const std::string& args, bool on) {
    if (!requireSession(dbg)) return false;
    std::vector<HostBreakpoint*> chosen;
    if (!pick(dbg, args, chosen)) return false;
    for (HostBreakpoint* b : chosen) {
        if (on)
            b->record.flags |= AG_BP_ENABLED;
        else
            b->record.flags &= ~static_cast<uint32_t>(AG_BP_ENABLED);
        uint32_t address = b->record.address;
        dbg.driver().AG_BreakFunc(BREAK_ENABLE, numberOf(b), &address, &b->record);
    }
    return true;
}

bool disableBreakpoints(Debugger& dbg, const std::string& args) {
    return enable(dbg, args, false);
}
bool enableBreakpoints(Debugger& dbg, const std::string& args) {
    return enable(dbg, args, true);
}

}  // namespace

// Before a run, reads one byte at each enabled access breakpoint. A failed read leaves before at 0
// and readable false. n counts every breakpoint, enabled or not, so the numbers match BL.
std::vector<AccessWatch> watchAccessBreakpoints(Debugger& dbg) {
    std::vector<AccessWatch> out;
    size_t number = 0;
    for (const HostBreakpoint& b : hostBreakpoints()) {
        const size_t n = number++;
        if (!isAccess(b) || !(b.record.flags & AG_BP_ENABLED)) continue;
        AccessWatch w{n, b.record.address, 0, false};
        AgdiAddress at{};
        at.address = b.record.address;
        w.readable = dbg.driver().AG_MemAcc(AG_MEM_READ, &w.before, &at, 1) == AG_OK;
        out.push_back(w);
    }
    return out;
}

// The first enabled execution breakpoint matching pc in its low 24 bits decides. Any other match
// returns "", meaning no breakpoint stop to report.
std::string executionBreakpointStop(uint32_t pc) {
    size_t number = 0;
    for (HostBreakpoint& b : hostBreakpoints()) {
        const size_t n = number++;
        const AgdiBreakpoint& r = b.record;
        if (isAccess(b) || !(r.flags & AG_BP_ENABLED) || !sameCode(r.address, pc)) continue;
        // A command breakpoint never stops; a counted one stops on its last hit.
        if (!b.command.empty() || r.count != 1) return "";
        // After a reported stop, the record's count is refilled from the value set, so the next
        // run counts from the start again.
        b.record.count = b.count;
        return "breakpoint " + std::to_string(n) + " at " + b.shownAddress + ", count " +
               std::to_string(b.count);
    }
    return "";
}

// Compares the bytes against the snapshot from watchAccessBreakpoints. Watches that cannot be read
// now are skipped. A breakpoint that is gone by its number gives "".
std::string accessBreakpointStop(Debugger& dbg, const std::vector<AccessWatch>& watches) {
    // The one whose value changed, else the first (a read leaves it as it was).
    const AccessWatch* chosen = nullptr;
    uint8_t chosenValue = 0;
    for (const AccessWatch& w : watches) {
        uint8_t now = 0;
        AgdiAddress at{};
        at.address = w.address;
        if (dbg.driver().AG_MemAcc(AG_MEM_READ, &now, &at, 1) != AG_OK) continue;
        const bool changed = w.readable && now != w.before;
        // The first readable watch is taken until one whose value changed replaces it and ends the
        // search. Example: watch 0 unchanged and watch 2 going from 0x10 to 0x11 report breakpoint
        // 2 with value 0x11.
        if (chosen == nullptr || changed) {
            chosen = &w;
            chosenValue = now;
        }
        if (changed) break;
    }
    if (chosen == nullptr) return "";
    const HostBreakpoint* b = byNumber(chosen->number);
    if (b == nullptr) return "";
    char value[8];
    std::snprintf(value, sizeof value, "0x%02X", chosenValue);
    return "access breakpoint " + std::to_string(chosen->number) + ", " +
           accessWord(b->record.accessKind) + " " + b->shownAddress + ", value " + value;
}

// Sends the whole list to the driver in order: relink first, so the head cell points at the chain,
// then positions 0, 1, 2 and so on as numbers.
void announceBreakpoints(Debugger& dbg) {
    relink(dbg);
    uint16_t number = 0;
    for (HostBreakpoint& b : hostBreakpoints()) announce(dbg, b, number++);
}

namespace {

// Each entry pairs a command word and its help line with the handler above.
const CommandRegistration kRegistrations[] = {
    CommandRegistration(
        {"BS",
         "BS <address>[,<count>][,\"cmd\"] | BS READ|WRITE|READWRITE <X:|D:|I:addr> [== value]"
         "  set a breakpoint",
         setBreakpoint}),
    CommandRegistration({"BL", "BL                   list the breakpoints", listBreakpoints}),
    CommandRegistration({"BK", "BK <n>|*             delete breakpoints", killBreakpoints}),
    CommandRegistration({"BD", "BD <n>|*             disable breakpoints", disableBreakpoints}),
    CommandRegistration({"BE", "BE <n>|*             enable breakpoints", enableBreakpoints}),
};

}  // namespace
}  // namespace tlvdbg
