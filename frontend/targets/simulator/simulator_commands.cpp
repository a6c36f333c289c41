// Commands of the simulator target alone: registers, bits and pins by name
// (NAME, NAME = value, S0IN = "text"), the VTR list, the peripheral menu and
// the dialogs it opens.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/memory_commands.h"
#include "frontend/targets/simulator/simulator_target.h"
#include "platform/ui/dialog.h"
#include "platform/ui/terminal.h"
#include "simhost/escapes.h"

namespace frontend {
namespace {

using tlvsim::SfrName;
using tlvsim::VtrCell;

// Accepts a C-style name: a letter or underscore, then letters, digits or underscores. byName uses
// it to tell "PORT1 = 5" apart from other input.
bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Zero-padded to digits: hex(0x5, 2) gives "0x05" and hex(0x1234, 4) gives "0x1234"; a wider value
// simply shows more digits.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// "Timer &0" and "timer 0" name the same item.
std::string menuKey(const std::string& text) {
    // Drops '&' and '"', lowers the case and trims, so menuKey("Timer &0") and menuKey(" \"timer
    // 0\"") both give "timer 0".
    std::string key;
    for (char c : text)
        if (c != '&' && c != '"')
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return trim(key);
}

void showVtr(Engine& dbg, const VtrCell& v) {
    // A word VTR shows four hex digits, any other kind two.
    dbg.out() << v.name << " = " << hex(v.value, v.kind == AGSI_VTR_WORD ? 4 : 2) << "\n";
}

bool show(Engine& dbg, const std::string& name) {
    tlvsim::SimHost& host = simulatorOf(dbg).host();
    if (const SfrName* s = host.findSfr(name)) {
        // A bit name reads its whole SFR byte and shifts out bit s->bit: a byte of 0x24 with bit 2
        // shows 1.
        const uint8_t value = host.cpu().sfr(s->address);
        if (s->kind == AGSI_SFR_BYTE)
            dbg.out() << s->name << " = " << hex(value, 2) << "\n";
        else
            dbg.out() << s->name << " = " << ((value >> s->bit) & 1) << "\n";
        return true;
    }
    // SFR names are searched before VTR names, so a name that both define shows the SFR.
    if (const VtrCell* v = host.findVtr(name)) {
        showVtr(dbg, *v);
        return true;
    }
    return dbg.fail("Unknown command or register: " + name + " (try HELP)");
}

bool assign(Engine& dbg, const std::string& name, const std::string& text) {
    SimulatorTarget& sim = simulatorOf(dbg);
    tlvsim::SimHost& host = sim.host();
    VtrCell* vtr = host.findVtr(name);
    // Quoted text goes only to the serial input VTR, whose name is compared in upper case. A lone
    // '"' fails the length check. The quotes are stripped and the escapes turned into bytes before
    // serialInput.
    if (!text.empty() && text.front() == '"') {
        if (text.size() < 2 || text.back() != '"') return dbg.fail("missing closing quote");
        if (vtr == nullptr || upper(vtr->name) != kSerialInputVtr)
            return dbg.fail(name + " takes numbers, not text");
        sim.serialInput(tlvsim::unescape(text.substr(1, text.size() - 2)));
        return true;
    }
    uint32_t value = 0;
    if (!parseNumber(text, value)) return dbg.fail("\"" + text + "\" is not a number");
    // A byte SFR takes 0..0xFF under mask 0xFF. A bit takes 0 or 1, shifted into place under a
    // mask of that bit alone, so writing 1 to bit 3 writes 0x08 under mask 0x08 and leaves the
    // other seven bits as they were.
    if (const SfrName* s = host.findSfr(name)) {
        if (s->kind == AGSI_SFR_BYTE) {
            if (value > 0xFF) return dbg.fail(name + " is an 8-bit register");
            host.writeSfr(s->address, value, 0xFF);
        } else {
            if (value > 1) return dbg.fail(name + " is a bit: 0 or 1");
            host.writeSfr(s->address, value << s->bit, 1u << s->bit);
        }
        // Every path here that changes state ends with afterUserAction, as MENU and DLG do.
        sim.afterUserAction();
        return true;
    }
    if (vtr != nullptr) {
        // VTR handles are 1-based positions in host.vtrs(): the first cell is handle 1, so the
        // pointer difference gets 1 added.
        const AGSIVTR handle = static_cast<AGSIVTR>(vtr - host.vtrs().data() + 1);
        host.writeVtr(handle, value);
        sim.afterUserAction();
        return true;
    }
    return dbg.fail("Unknown register: " + name);
}

// NAME or NAME = value, for an SFR, a bit or a VTR.
bool byName(Engine& dbg, const std::string& line) {
    const size_t equals = line.find('=');
    // Only text before the first '=' that is an identifier makes an assignment. "PORT1 = 0x0F"
    // gives the name "PORT1" and the value text "0x0F", while "A = B = 1" fails because "B = 1" is
    // not a number.
    if (equals != std::string::npos && isIdentifier(trim(line.substr(0, equals))))
        return assign(dbg, trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    if (isIdentifier(line)) return show(dbg, line);
    // The error names only the first word, so "FOO 12" reports FOO.
    return dbg.fail("Unknown command: " + line.substr(0, line.find(' ')) + " (try HELP)");
}

bool listVtrs(Engine& dbg, const std::string&) {
    for (const VtrCell& v : simulatorOf(dbg).host().vtrs()) showVtr(dbg, v);
    return true;
}

bool peripheralMenu(Engine& dbg, const std::string& arguments) {
    SimulatorTarget& sim = simulatorOf(dbg);
    if (arguments.empty()) {
        // depth rises after each submenu and falls at each end marker, indenting two spaces per
        // level. End markers themselves are not printed.
        int depth = 0;
        for (const AgsiMenu* m : sim.host().menu()) {
            if (m->kind == AGSI_MENU_END) {
                --depth;
                continue;
            }
            dbg.out() << std::string(2 * depth + 2, ' ') << (m->text ? m->text : "")
                      << (m->kind == AGSI_MENU_SUBMENU ? " >" : "") << "\n";
            if (m->kind == AGSI_MENU_SUBMENU) ++depth;
        }
        return true;
    }
    // Only plain items with text are chosen; submenus and end markers are skipped, and the first
    // item whose menuKey matches wins.
    for (const AgsiMenu* m : sim.host().menu()) {
        if (m->kind != AGSI_MENU_ITEM || m->text == nullptr ||
            menuKey(m->text) != menuKey(arguments))
            continue;
        // An item without a choose handler still counts as chosen.
        if (m->choose != nullptr) m->choose(m->dialog);
        sim.afterUserAction();
        return true;
    }
    return dbg.fail("no menu item \"" + arguments + "\" (MENU lists them)");
}

platform::ui::Dialog* findOpenDialog(const std::string& key) {
    uint32_t id = 0;
    // A numeric key is tried against each dialog's resource id before that dialog's caption, and
    // dialogs are tried in openDialogs() order.
    const bool numeric = parseNumber(key, id);
    for (platform::ui::Dialog* d : platform::ui::openDialogs()) {
        if (numeric && d->dialogTemplate().resourceId == static_cast<int>(id)) return d;
        if (menuKey(d->dialogTemplate().caption) == menuKey(key)) return d;
    }
    return nullptr;
}

bool dialog(Engine& dbg, const std::string& arguments) {
    if (arguments.empty()) {
        if (platform::ui::openDialogs().empty()) dbg.out() << "No dialog is open.\n";
        for (platform::ui::Dialog* d : platform::ui::openDialogs())
            platform::ui::renderDialog(*d, dbg.out());
        return true;
    }
    // The dialog is named by its resource id or its caption (which may hold blanks):
    // try the longest leading run of words that names an open dialog.
    std::vector<size_t> cuts;
    // The cut points are each blank and the end of the text, tried from the end. For "Timer 0
    // close", the whole text is tried first, then "Timer 0", which names the dialog and leaves
    // "close" as the action.
    for (size_t i = 0; i <= arguments.size(); ++i)
        if (i == arguments.size() || arguments[i] == ' ') cuts.push_back(i);
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        platform::ui::Dialog* d = findOpenDialog(arguments.substr(0, *it));
        if (d == nullptr) continue;
        const std::string action = trim(arguments.substr(*it));
        if (action.empty()) {
            platform::ui::renderDialog(*d, dbg.out());
            return true;
        }
        // applyAction returns the reason for a refusal, or an empty string when the action was
        // taken.
        const std::string refused = platform::ui::applyAction(*d, action);
        if (!refused.empty()) return dbg.fail(refused);
        simulatorOf(dbg).afterUserAction();
        return true;
    }
    return dbg.fail("no open dialog \"" + arguments + "\" (DLG lists the open ones)");
}

// These four commands are registered for the simulator target. The last text of each entry tells
// what the driver target offers instead.
const CommandRegistration kSimulatorCommands[] = {
    CommandRegistration({"VTR", "VTR                  list the pins and signals with their values",
                         listVtrs, kOnSimulator, false,
                         "the pins the peripheral library defines in the simulator host; behind "
                         "the driver the library sits inside the chip"}),
    CommandRegistration({"MENU",
                         "MENU [item]          list the peripheral menu, or open/close an item's "
                         "dialog",
                         peripheralMenu, kOnSimulator, false,
                         "the peripheral library's menu; on the driver MENU is the driver's "
                         "menu"}),
    CommandRegistration({"DLG",
                         "DLG [dialog [action]]  show open dialogs, or act on one (see --help)",
                         dialog, kOnSimulator, false,
                         "the peripheral dialogs MENU opens; the driver's dialogs take their "
                         "actions in SETUP and TRACE"}),
    CommandRegistration({"NAME",
                         "NAME [= value]       show or set an SFR, bit or pin (PORT1 = 0x0F, "
                         "S0IN = \"text\")",
                         byName, kOnSimulator, false,
                         "names the peripheral library defines in the simulator host; on the "
                         "driver D and E reach the SFRs"}),
};

}  // namespace
}  // namespace frontend
