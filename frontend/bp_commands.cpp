// Breakpoints as the user sees them: numbered by their place in the list
// (counted from 0), each with its count, command or compare text. A line
// breakpoint stands for every place of its line (one target breakpoint per
// place, as gdb's locations); the target numbers its breakpoints in the
// list's order, place by place, and its "BK n" requests name those numbers.
// The target arms them its own way.

#include "frontend/bp_commands.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/expr.h"
#include "frontend/memory_commands.h"
#include "frontend/run_commands.h"
#include "frontend/source_commands.h"
#include "frontend/symbols.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace frontend {
namespace {

struct AccessKind {
    const char* word;
    uint8_t access;
};
constexpr AccessKind kAccessKinds[] = {{"READ", 1}, {"WRITE", 2}, {"READWRITE", 3}};

struct UserBreakpoint {
    uint64_t id = 0;
    TargetBreakpoint armed;        // as each place is armed; its address is the first place
    std::vector<uint32_t> places;  // the addresses armed, the first one first
    std::string shownAddress;      // as the user is told
    std::string line;              // ", sieve.c:35" where the debug records know it
    std::string condition;         // a C expression; the stop counts only when it holds
    bool temporary = false;        // TBS: deleted at the stop it makes
};

std::list<UserBreakpoint>& userBreakpoints() {
    static std::list<UserBreakpoint> list;
    return list;
}

// Fields split at commas outside double quotes.
std::vector<std::string> fields(const std::string& text) {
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

UserBreakpoint* byNumber(size_t number) {
    size_t i = 0;
    for (UserBreakpoint& b : userBreakpoints())
        if (i++ == number) return &b;
    return nullptr;
}

using hostaddr::sameCode;

// The target's breakpoints for one of the list: one per place.
std::vector<TargetBreakpoint> armedPlaces(const UserBreakpoint& b) {
    std::vector<TargetBreakpoint> out;
    for (uint32_t place : b.places) {
        out.push_back(b.armed);
        out.back().address = place;
    }
    return out;
}

// The target's number of the first place of breakpoint number (or of the
// end of the list).
size_t firstSlot(size_t number) {
    size_t slot = 0, n = 0;
    for (const UserBreakpoint& b : userBreakpoints()) {
        if (n++ == number) break;
        slot += b.places.size();
    }
    return slot;
}

// The breakpoint of the list, and which of its places, that a target's number names.
UserBreakpoint* bySlot(size_t slot, size_t& number, size_t& place) {
    number = 0;
    for (UserBreakpoint& b : userBreakpoints()) {
        if (slot < b.places.size()) {
            place = slot;
            return &b;
        }
        slot -= b.places.size();
        ++number;
    }
    return nullptr;
}

bool add(Engine& dbg, UserBreakpoint b) {
    static uint64_t lastId = 0;
    std::string error;
    const size_t first = firstSlot(userBreakpoints().size());
    const std::vector<TargetBreakpoint> armed = armedPlaces(b);
    for (size_t i = 0; i < armed.size(); ++i) {
        if (dbg.target().addBreakpoint(armed[i], error)) continue;
        // All of its places or none.
        while (i-- > 0) dbg.target().removeBreakpoint(first + i);
        return dbg.fail(error);
    }
    b.id = ++lastId;
    userBreakpoints().push_back(std::move(b));
    return true;
}

// Deletes breakpoint number with all its places; later ones move down one number.
void removeNumber(Engine& dbg, size_t number) {
    auto at = userBreakpoints().begin();
    std::advance(at, static_cast<long>(number));
    const size_t first = firstSlot(number), count = at->places.size();
    userBreakpoints().erase(at);
    for (size_t i = count; i-- > 0;) dbg.target().removeBreakpoint(first + i);
}

// "C:0x0130 (twice), C:0x0135" for the places after the first.
std::string furtherPlaces(const UserBreakpoint& b) {
    std::string text;
    for (size_t i = 1; i < b.places.size(); ++i)
        text += (i > 1 ? ", " : "") + describeCodeAddress(b.places[i]);
    return text;
}

// Where " IF " starts a condition in a BS line (outside quotes), else npos.
size_t conditionStart(const std::string& text) {
    bool quoted = false;
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (!quoted && std::isspace(static_cast<unsigned char>(text[i])) &&
            upper(text.substr(i + 1, 2)) == "IF" &&
            (i + 3 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 3]))))
            return i;
    }
    return std::string::npos;
}

// BS <address>[, <count>]["command"] [IF <condition>]
bool setExecution(Engine& dbg, const std::string& line, bool temporary = false) {
    const size_t cut = conditionStart(line);
    const std::string args = line.substr(0, cut);
    const std::string condition = cut == std::string::npos ? "" : trim(line.substr(cut + 3));
    if (cut != std::string::npos && condition.empty())
        return dbg.fail("a condition is missing after IF");
    const std::vector<std::string> f = fields(args);
    // A source line: every place of it; anything else: one address.
    std::vector<uint32_t> places(1);
    std::string lineError;
    if (f[0].empty() || !resolveSourceLinePlaces(dbg, f[0], places, lineError)) {
        if (!lineError.empty()) return dbg.fail(lineError);
        if (f[0].empty() || !resolveAddress(dbg, f[0], places[0])) {
            return dbg.fail("Bad address: ", f[0]);
        }
    }
    const uint32_t address = places.front();
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag != AG_TAG_CODE_FF && tag != AG_TAG_CODE) {
        return dbg.fail(
            "An execution breakpoint needs a code address (for data use BS "
            "READ|WRITE|READWRITE)");
    }
    uint32_t count = 1;
    std::string command;
    for (size_t i = 1; i < f.size(); ++i) {
        if (f[i].size() >= 2 && f[i].front() == '"' && f[i].back() == '"') {
            command = f[i].substr(1, f[i].size() - 2);
        } else if (!parseNumber(f[i], count) || count == 0) {
            return dbg.fail("Bad count: ", f[i]);
        }
    }
    for (uint32_t place : places) {
        if (executionBreakpointAt(place)) {
            return dbg.fail("A breakpoint is already set at ", describeCodeAddress(place));
        }
    }
    // Names are checked as the function at the breakpoint sees them.
    ExprError error;
    if (!condition.empty() && !checkExpression(dbg, condition, address, error))
        return dbg.fail("in the condition: " + describeError(condition, error));
    UserBreakpoint b;
    b.armed.address = address;
    b.armed.count = count;
    b.armed.command = command;
    b.places = places;
    b.condition = condition;
    b.temporary = temporary;
    b.shownAddress = describeCodeAddress(address);
    b.line = sourceNote(address);
    if (!add(dbg, b)) return false;
    dbg.out() << (temporary ? "Temporary breakpoint " : "Breakpoint ")
              << userBreakpoints().size() - 1 << " at " << b.shownAddress << b.line
              << (places.size() > 1 ? ", and at " + furtherPlaces(b) : "")
              << (condition.empty() ? "" : ", if " + condition) << "\n";
    return true;
}

// BS READ|WRITE|READWRITE <space>:<address> [== <value>]
bool setAccess(Engine& dbg, uint8_t access, const std::string& rest) {
    const size_t compare = rest.find("==");
    const std::string where = trim(rest.substr(0, compare));
    uint32_t address = 0;
    if (where.empty() || !resolveAddress(dbg, where, address)) {
        return dbg.fail("Bad address: ", where);
    }
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag != AG_TAG_XDATA && tag != AG_TAG_DATA && tag != AG_TAG_IDATA) {
        return dbg.fail("An access breakpoint needs an X:, D: or I: address");
    }
    uint32_t value = 0;
    if (compare != std::string::npos &&
        (!parseNumber(rest.substr(compare + 2), value) || value > 0xFF)) {
        return dbg.fail("Bad compare value: ", trim(rest.substr(compare + 2)), " (0 to 255)");
    }
    UserBreakpoint b;
    b.armed.access = true;
    b.armed.address = address;
    b.places = {address};
    b.armed.accessKind = access;
    if (compare != std::string::npos) b.armed.value = static_cast<uint8_t>(value);
    b.armed.expression = trim(rest);
    b.shownAddress = where;
    return add(dbg, b);
}

bool setBreakpoint(Engine& dbg, const std::string& args) {
    const std::string text = trim(args);
    const size_t cut = text.find_first_of(" \t");
    const std::string first = upper(text.substr(0, cut));
    for (const AccessKind& k : kAccessKinds)
        if (first == k.word)
            return setAccess(dbg, k.access, cut == std::string::npos ? "" : text.substr(cut));
    return setExecution(dbg, text);
}

// TBS <address>[, <count>] [IF <condition>]: a breakpoint for one stop.
bool setTemporary(Engine& dbg, const std::string& args) {
    return setExecution(dbg, trim(args), true);
}

const char* accessWord(uint8_t access) {
    for (const AccessKind& k : kAccessKinds)
        if (k.access == access) return k.word;
    return "ACCESS";
}

// "WRITE X:0x0005 == 1" or "C:0x020F (main)".
std::string describe(const UserBreakpoint& b) {
    if (b.armed.access)
        return std::string(accessWord(b.armed.accessKind)) + " " + b.armed.expression;
    return b.shownAddress;
}

bool listBreakpoints(Engine& dbg, const std::string&) {
    size_t number = 0;
    for (const UserBreakpoint& b : userBreakpoints()) {
        char line[64];
        std::snprintf(line, sizeof line, " %2zu: (%c) ", number++, b.armed.enabled ? 'E' : 'D');
        dbg.out() << line;
        if (b.armed.access) {
            dbg.out() << describe(b) << "\n";
            continue;
        }
        dbg.out() << b.shownAddress << ", count " << b.armed.count
                  << (b.temporary ? ", temporary" : "");
        if (!b.armed.command.empty()) dbg.out() << ", \"" << b.armed.command << "\"";
        dbg.out() << b.line << (b.condition.empty() ? "" : ", if " + b.condition) << "\n";
        for (size_t i = 1; i < b.places.size(); ++i)
            dbg.out() << "       and at " << describeCodeAddress(b.places[i]) << "\n";
    }
    if (number == 0) dbg.out() << "No breakpoints.\n";
    return true;
}

// The breakpoints a BK, BD or BE argument names: "n" or "*", as numbers.
bool pick(Engine& dbg, const std::string& args, std::vector<size_t>& out) {
    const std::string text = trim(args);
    if (text == "*") {
        for (size_t n = 0; n < userBreakpoints().size(); ++n) out.push_back(n);
        return true;
    }
    uint32_t number = 0;
    if (!parseNumber(text, number) || byNumber(number) == nullptr) {
        return dbg.fail("No breakpoint ", text.empty() ? "(none given)" : text);
    }
    out.push_back(number);
    return true;
}

constexpr char kNoComparator[] = " deleted: the target has no hardware comparator left for it.\n";

// "BK n" from the target: its breakpoint n, which is one place of ours, has
// no comparator. A breakpoint loses that place, or all of it with its last.
bool dropPlace(Engine& dbg, const std::string& args) {
    uint32_t slot = 0;
    size_t number = 0, place = 0;
    UserBreakpoint* b = parseNumber(trim(args), slot) ? bySlot(slot, number, place) : nullptr;
    if (b == nullptr) return dbg.fail("No breakpoint " + trim(args));
    if (b->places.size() == 1) {
        dbg.out() << "Breakpoint " << number << " (" << describe(*b) << ")" << kNoComparator;
        removeNumber(dbg, number);
        return true;
    }
    dbg.out() << "Breakpoint " << number << " at " << describeCodeAddress(b->places[place])
              << kNoComparator;
    b->places.erase(b->places.begin() + static_cast<long>(place));
    b->armed.address = b->places.front();
    b->shownAddress = describeCodeAddress(b->armed.address);
    dbg.target().removeBreakpoint(slot);
    return true;
}

bool killBreakpoints(Engine& dbg, const std::string& args) {
    if (dbg.runningTargetRequest() && trim(args) != "*") return dropPlace(dbg, args);
    std::vector<size_t> chosen;
    if (!pick(dbg, args, chosen)) return false;
    // From the last, so the numbers still to go stay right.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) removeNumber(dbg, *it);
    return true;
}

bool enable(Engine& dbg, const std::string& args, bool on) {
    std::vector<size_t> chosen;
    if (!pick(dbg, args, chosen)) return false;
    for (size_t n : chosen) {
        UserBreakpoint* b = byNumber(n);
        b->armed.enabled = on;
        for (size_t slot = firstSlot(n); slot < firstSlot(n) + b->places.size(); ++slot)
            dbg.target().enableBreakpoint(slot, on);
    }
    return true;
}

bool disableBreakpoints(Engine& dbg, const std::string& args) {
    return enable(dbg, args, false);
}
bool enableBreakpoints(Engine& dbg, const std::string& args) {
    return enable(dbg, args, true);
}

}  // namespace

std::vector<AccessWatch> watchAccessBreakpoints(Engine& dbg) {
    std::vector<AccessWatch> out;
    size_t number = 0;
    for (const UserBreakpoint& b : userBreakpoints()) {
        const size_t n = number++;
        if (!b.armed.access || !b.armed.enabled) continue;
        AccessWatch w{n, b.armed.address, 0, false};
        w.readable = dbg.target().read(b.armed.address, &w.before, 1, nullptr);
        out.push_back(w);
    }
    return out;
}

std::string executionBreakpointStop(Engine& dbg, uint32_t pc, bool& runOn, int* number) {
    runOn = false;
    const int slot = dbg.target().breakpointStop(pc);
    size_t found = 0, place = 0;
    const UserBreakpoint* b = slot < 0 ? nullptr : bySlot(static_cast<size_t>(slot), found, place);
    if (b == nullptr) return "";
    const int n = static_cast<int>(found);
    if (number != nullptr) *number = n;
    const std::string where =
        b->places.size() > 1 ? describeCodeAddress(b->places[place]) : b->shownAddress;
    std::string cause = "breakpoint " + std::to_string(n) + " at " + where + ", count " +
                        std::to_string(b->armed.count);
    if (!b->condition.empty()) {
        bool holds = false;
        ExprError error;
        // A condition that cannot be evaluated stops the run, as gdb does, and says why.
        if (!evaluateCondition(dbg, b->condition, holds, error)) {
            cause += ", if " + b->condition + " (not evaluated: " + error.message + ")";
        } else {
            runOn = !holds;
            if (runOn) return "";
            cause += ", if " + b->condition;
        }
    }
    if (b->temporary) {
        // Later breakpoints move down one number, as after BK.
        removeNumber(dbg, found);
        cause = "temporary " + cause + ", deleted";
        if (number != nullptr) *number = -1;  // its number now names another one
    }
    return cause;
}

std::string accessBreakpointStop(Engine& dbg, const std::vector<AccessWatch>& watches,
                                 int* number) {
    const int known = dbg.target().accessBreakpointStop();
    if (known == -1) return "";
    // "WRITE X:0x0005, value 0x01", with ", changed" when the run changed it.
    auto describe = [&](const AccessWatch& w, bool markChange) -> std::string {
        const UserBreakpoint* b = byNumber(w.number);
        if (b == nullptr) return "";
        std::string text = std::string(accessWord(b->armed.accessKind)) + " " + b->shownAddress;
        uint8_t now = 0;
        if (!dbg.target().read(w.address, &now, 1, nullptr)) return text + ", value unreadable";
        char value[8];
        std::snprintf(value, sizeof value, "0x%02X", now);
        text += std::string(", value ") + value;
        if (markChange && w.readable && now != w.before) text += ", changed";
        return text;
    };
    // The one the target names, or the only one armed.
    const AccessWatch* certain = nullptr;
    for (const AccessWatch& w : watches)
        if (known >= 0 ? w.number == static_cast<size_t>(known) : watches.size() == 1) certain = &w;
    if (certain != nullptr) {
        const std::string text = describe(*certain, false);
        if (text.empty()) return "";
        if (number != nullptr) *number = static_cast<int>(certain->number);
        return "access breakpoint " + std::to_string(certain->number) + ", " + text;
    }
    if (known >= 0 || watches.empty()) return "";
    // The target stops on any of its comparators without saying which: every
    // armed one may have, and none is named as the one.
    std::string numbers, each;
    for (size_t i = 0; i < watches.size(); ++i) {
        const std::string n = std::to_string(watches[i].number);
        numbers += (i == 0 ? "" : i + 1 == watches.size() ? " or " : ", ") + n;
        each += (i == 0 ? "" : "; ") + n + ": " + describe(watches[i], true);
    }
    if (number != nullptr) *number = -1;
    return "access breakpoint " + numbers + " (the target does not say which one): " + each;
}

std::vector<TargetBreakpoint> userTargetBreakpoints() {
    std::vector<TargetBreakpoint> list;
    for (const UserBreakpoint& b : userBreakpoints())
        for (const TargetBreakpoint& place : armedPlaces(b)) list.push_back(place);
    return list;
}

void announceBreakpoints(Engine& dbg) {
    dbg.target().rearm(userTargetBreakpoints());
}

std::vector<BreakpointEntry> breakpointEntries() {
    std::vector<BreakpointEntry> out;
    for (const UserBreakpoint& b : userBreakpoints()) out.push_back({b.id, b.armed});
    return out;
}

size_t targetBreakpointCount() {
    return firstSlot(userBreakpoints().size());
}

bool executionBreakpointAt(uint32_t address) {
    for (const UserBreakpoint& b : userBreakpoints())
        for (uint32_t place : b.places)
            if (!b.armed.access && sameCode(place, address)) return true;
    return false;
}

bool anyEnabledBreakpoint() {
    for (const UserBreakpoint& b : userBreakpoints())
        if (b.armed.enabled) return true;
    return false;
}

namespace {

const CommandRegistration kBreakpointCommands[] = {
    CommandRegistration(
        {"BS",
         "BS addr[,count][,\"cmd\"] [IF cond] | BS READ|WRITE|READWRITE X:|D:|I:addr [== value]"
         "  set a breakpoint (addr: address, symbol or file.c:line; cond: a C expression)",
         setBreakpoint}),
    CommandRegistration({"TBS",
                         "TBS addr[,count] [IF cond]  set a breakpoint deleted at its first stop",
                         setTemporary}),
    CommandRegistration({"BL", "BL                   list the breakpoints", listBreakpoints}),
    CommandRegistration({"BK", "BK <n>|*             delete breakpoints", killBreakpoints}),
    CommandRegistration({"BD", "BD <n>|*             disable breakpoints", disableBreakpoints}),
    CommandRegistration({"BE", "BE <n>|*             enable breakpoints", enableBreakpoints}),
};

}  // namespace
}  // namespace frontend
