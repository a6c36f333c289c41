/*
 * Implements the headless dialog model: each dialog copies its template's controls into
 * ControlState, changes them through accessors and user actions, and calls the on* hooks as a
 * window would. doModal and create rebuild that state, give the dialog a fresh handle and run
 * onInit before the front-end sees it. A modeless dialog also sits in the process's open list
 * until destroy or its destructor. applyAction turns one line of the action language into a user
 * action, and ScriptFrontend replays lists of such lines. The current front-end and the open list
 * live in the host's program services when any exist, else in statics here.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include "platform/host/program_services.h"
#include "platform/ui/system_ui.h"

namespace platform::ui {

namespace {

struct KindName {
    ControlKind kind;
    const char* name;
};
// kindName searches this table; a kind missing from it reads as "?".
constexpr KindName kKindNames[] = {
    {ControlKind::Static, "static"},        {ControlKind::Edit, "edit"},
    {ControlKind::CheckBox, "check"},       {ControlKind::Radio, "radio"},
    {ControlKind::PushButton, "button"},    {ControlKind::GroupBox, "group"},
    {ControlKind::DropDownList, "list"},    {ControlKind::Picture, "picture"},
    {ControlKind::ProgressBar, "progress"},
};

// Pre-increment makes the first handle 0x1001, so no dialog is given 0, the value that marks a
// closed one.
std::atomic<uintptr_t> nextHandle{0x1000};

class CancellingFrontend : public Frontend {
  public:
    // Ends each modal dialog at once the way Escape does, so onCancel runs and the result is
    // kIdCancel unless onCancel is overridden.
    void runModal(Dialog& dialog) override { dialog.userCancel(); }
};

Frontend*& currentFrontendCell() {
    const ProgramServices* services = programServices();
    return services ? *services->frontend : local::frontendCell();
}

std::vector<Dialog*>& openList() {
    const ProgramServices* services = programServices();
    return services ? *services->openDialogs : local::openDialogs();
}

}  // namespace

const char* kindName(ControlKind kind) {
    for (const auto& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "?";
}

Dialog::Dialog(const DialogTemplate& tmpl)
    : tmpl_(tmpl),
      caption_(tmpl.caption ? tmpl.caption : ""),
      window_{0, 0, tmpl.width, tmpl.height} {
    build();
}

// Only takes a still-open modeless dialog off the open list, so the list never keeps a pointer to
// a destroyed object; onDestroy and the front-end's closed are not called here.
Dialog::~Dialog() {
    if (!modal_ && handle_ != 0) {
        auto& modeless = openList();
        auto it = std::find(modeless.begin(), modeless.end(), this);
        if (it != modeless.end()) modeless.erase(it);
    }
}

// Resets every control from the template, so changes made during an earlier doModal or create are
// lost; the disabled and hidden style bits set the initial enabled and visible flags.
void Dialog::build() {
    controls_.clear();
    for (size_t i = 0; i < tmpl_.controlCount; ++i) {
        ControlState c;
        c.tmpl = tmpl_.controls[i];
        c.text = c.tmpl.text ? c.tmpl.text : "";
        c.enabled = (c.tmpl.style & kStyleDisabled) == 0;
        c.visible = (c.tmpl.style & kStyleHidden) == 0;
        controls_.push_back(std::move(c));
    }
    focus_ = kNoId;
    ended_ = false;
    result_ = 0;
}

int Dialog::doModal() {
    build();
    modal_ = true;
    // The handle is set before onInit so that usable() treats the dialog as open while it
    // initialises.
    handle_ = ++nextHandle;
    onInit();
    // onInit may already have ended the dialog, in which case the front-end is not run.
    if (!ended_) frontend().runModal(*this);
    // A front-end that gave up without ending the dialog counts as Cancel.
    if (!ended_) endDialog(kIdCancel);
    // Modal dialogs are never put on the open list; clearing the handle is all it takes to make
    // one read as closed.
    handle_ = 0;
    return result_;
}

void Dialog::create() {
    // A second create on an open dialog does nothing.
    if (handle_ != 0) return;
    build();
    modal_ = false;
    handle_ = ++nextHandle;
    openList().push_back(this);
    onInit();
    frontend().opened(*this);
}

void Dialog::destroy() {
    if (handle_ == 0 || modal_) return;
    // onDestroy runs while the dialog is still open and listed; the front-end hears of the close
    // only after the handle is cleared.
    onDestroy();
    auto& modeless = openList();
    auto it = std::find(modeless.begin(), modeless.end(), this);
    if (it != modeless.end()) modeless.erase(it);
    handle_ = 0;
    frontend().closed(*this);
}

void Dialog::moveTo(int left, int top) {
    window_.x = left;
    window_.y = top;
}

// kNoId never matches, so controls that share it cannot be reached through the accessors; with
// duplicate ids, the first in template order wins.
ControlState* Dialog::find(int id) {
    if (id == kNoId) return nullptr;
    for (auto& c : controls_)
        if (c.tmpl.id == id) return &c;
    return nullptr;
}

const ControlState* Dialog::find(int id) const {
    return const_cast<Dialog*>(this)->find(id);
}

bool Dialog::hasControl(int id) const {
    return find(id) != nullptr;
}

std::string Dialog::text(int id) const {
    const ControlState* c = find(id);
    return c ? c->text : std::string();
}

void Dialog::setText(int id, const std::string& text) {
    if (ControlState* c = find(id)) c->text = text;
}

int Dialog::position(int id) const {
    const ControlState* c = find(id);
    return c ? c->position : 0;
}

void Dialog::setPosition(int id, int percent) {
    if (ControlState* c = find(id)) c->position = std::clamp(percent, 0, 100);
}

bool Dialog::checked(int id) const {
    const ControlState* c = find(id);
    return c && c->checked;
}

void Dialog::setChecked(int id, bool checked) {
    if (ControlState* c = find(id)) c->checked = checked;
}

bool Dialog::enabled(int id) const {
    const ControlState* c = find(id);
    return c && c->enabled;
}

void Dialog::setEnabled(int id, bool enabled) {
    if (ControlState* c = find(id)) c->enabled = enabled;
}

bool Dialog::visible(int id) const {
    const ControlState* c = find(id);
    return c && c->visible;
}

void Dialog::setVisible(int id, bool visible) {
    if (ControlState* c = find(id)) c->visible = visible;
}

void Dialog::clearEntries(int id) {
    if (ControlState* c = find(id)) {
        c->entries.clear();
        c->selection = -1;
    }
}

void Dialog::addEntry(int id, const std::string& entry) {
    if (ControlState* c = find(id)) c->entries.push_back(entry);
}

std::vector<std::string> Dialog::entries(int id) const {
    const ControlState* c = find(id);
    return c ? c->entries : std::vector<std::string>();
}

int Dialog::selection(int id) const {
    const ControlState* c = find(id);
    return c ? c->selection : -1;
}

void Dialog::setSelection(int id, int index) {
    ControlState* c = find(id);
    if (!c) return;
    // For entries {"a","b"}, index 1 selects "b" and copies it into the text; index 2 sets -1 and
    // leaves the text as it was.
    bool inRange = index >= 0 && static_cast<size_t>(index) < c->entries.size();
    c->selection = inRange ? index : -1;
    if (inRange) c->text = c->entries[static_cast<size_t>(index)];
}

// Only records the result; doModal returns once the front-end stops driving and sees ended().
void Dialog::endDialog(int result) {
    result_ = result;
    ended_ = true;
}

bool Dialog::usable(const ControlState* c) const {
    // A control counts as usable only while the dialog is open, so every user action on a closed
    // dialog fails.
    return c && c->enabled && c->visible && handle_ != 0;
}

bool Dialog::userFocus(int id) {
    if (id != kNoId && !usable(find(id))) return false;
    // Moving the focus to the control that already has it fires no hooks.
    if (focus_ == id) return true;
    int previous = focus_;
    // focus_ already holds the new id when onFocusLost runs for the old one, and that runs before
    // onFocusGained.
    focus_ = id;
    if (previous != kNoId) onFocusLost(previous);
    if (id != kNoId) onFocusGained(id);
    return true;
}

bool Dialog::userClick(int id) {
    ControlState* c = find(id);
    if (!usable(c)) return false;
    ControlKind kind = c->tmpl.kind;
    // These kinds take no click; an edit changes only through userEdit.
    if (kind == ControlKind::Static || kind == ControlKind::GroupBox ||
        kind == ControlKind::Picture || kind == ControlKind::Edit)
        return false;
    userFocus(id);
    // The handlers of the focus change may have rebuilt nothing, but they
    // may have disabled the control: a click then no longer lands.
    c = find(id);
    if (!usable(c)) return true;
    if (kind == ControlKind::CheckBox) {
        c->checked = !c->checked;
    } else if (kind == ControlKind::Radio) {
        // The group is the unbroken run of radios around this one.
        size_t at = static_cast<size_t>(c - controls_.data());
        size_t first = at, last = at;
        auto radio = [&](size_t i) { return controls_[i].tmpl.kind == ControlKind::Radio; };
        auto startsGroup = [&](size_t i) { return (controls_[i].tmpl.style & kStyleGroup) != 0; };
        while (first > 0 && radio(first - 1) && !startsGroup(first)) --first;
        while (last + 1 < controls_.size() && radio(last + 1) && !startsGroup(last + 1)) ++last;
        // Radios at 2, 3 and 4, with kStyleGroup on 4: clicking 3 gives the run 2..3, so 3 is
        // checked and 2 unchecked, and 4 is left alone.
        for (size_t i = first; i <= last; ++i) controls_[i].checked = (i == at);
    }
    // The hooks run after the marks change, so onClick reads the new check state.
    if (id == kIdOk)
        onOk();
    else if (id == kIdCancel)
        onCancel();
    else
        onClick(id);
    return true;
}

bool Dialog::userEdit(int id, const std::string& text) {
    ControlState* c = find(id);
    if (!usable(c) || c->tmpl.kind != ControlKind::Edit) return false;
    userFocus(id);
    c = find(id);
    if (c) c->text = text;
    // Taking the focus away after storing the text is what lets onFocusLost see the new text.
    userFocus(kNoId);
    return true;
}

bool Dialog::userSelect(int id, int index) {
    ControlState* c = find(id);
    if (!usable(c) || c->tmpl.kind != ControlKind::DropDownList) return false;
    // An index outside the entries is refused before any hook runs.
    if (index < 0 || static_cast<size_t>(index) >= c->entries.size()) return false;
    userFocus(id);
    // setSelection also copies the entry into the text before onSelectionChange reads it.
    setSelection(id, index);
    onSelectionChange(id);
    return true;
}

bool Dialog::userOk() {
    if (handle_ == 0) return false;
    // Enter clicks the first default push button, so userOk returns false when that button is
    // disabled or hidden.
    for (const auto& c : controls_)
        if (c.tmpl.kind == ControlKind::PushButton && (c.tmpl.style & kStyleDefault))
            return userClick(c.tmpl.id);
    // With no default button, the focus is taken away first, so any pending onFocusLost runs
    // before onOk.
    userFocus(kNoId);
    onOk();
    return true;
}

bool Dialog::userCancel() {
    if (handle_ == 0) return false;
    // Escape goes straight to onCancel and leaves the focus alone.
    onCancel();
    return true;
}

void Dialog::userActivate(bool active) {
    if (handle_ != 0) onActivate(active);
}

void Dialog::userClose() {
    if (handle_ == 0) return;
    if (modal_)
        onCancel();
    else
        onClose();
}

Frontend& frontend() {
    Frontend* installed = currentFrontendCell();
    return installed ? *installed : systemFrontend();
}
void setFrontend(Frontend* f) {
    currentFrontendCell() = f;
}
intptr_t windowOf(const Dialog& dialog) {
    // A closed dialog has no window, so the front-end is not asked.
    return dialog.isOpen() ? frontend().windowOf(dialog) : 0;
}
const std::vector<Dialog*>& openDialogs() {
    return openList();
}
Frontend& headlessFrontend() {
    static CancellingFrontend frontend;
    return frontend;
}

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool parseInt(const std::string& s, int& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // Only whole decimal numbers from -1 to 0xFFFF pass, covering kNoId and any 16-bit id; "12x",
    // "" and "70000" are refused.
    if (*end != '\0' || v < -1 || v > 0xFFFF) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

std::string applyAction(Dialog& dialog, const std::string& rawLine) {
    std::string line = trim(rawLine);
    if (line == "ok") return dialog.userOk() ? "" : "the dialog is not open";
    if (line == "cancel") return dialog.userCancel() ? "" : "the dialog is not open";
    if (line == "close") {
        dialog.userClose();
        return "";
    }
    // The id ends at the first blank or '=', so "5146=abc" and "5146 = abc" both split right after
    // 5146.
    size_t split = line.find_first_of(" =");
    int id = 0;
    if (split == std::string::npos || !parseInt(line.substr(0, split), id))
        return "expected \"<id> click\", \"<id> = text\", \"<id> select <n>\", \"<id> focus\", "
               "\"ok\", \"cancel\" or \"close\"";
    if (!dialog.hasControl(id)) return "no control " + std::to_string(id);
    std::string rest = trim(line.substr(split));
    auto refused = [&](bool ok) {
        return ok ? std::string() : "control " + std::to_string(id) + " does not take that now";
    };
    // rest is never empty here: the line was trimmed, so a blank at split is followed by more
    // text, and an '=' survives trimming.
    if (rest[0] == '=') {
        // Keep the text as typed after one optional blank.
        std::string text = line.substr(line.find('=') + 1);
        // The first '=' always follows the id, so "5146 =  12" gives the text " 12", and any later
        // '=' stays in the text.
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        return refused(dialog.userEdit(id, text));
    }
    if (rest == "click") return refused(dialog.userClick(id));
    if (rest == "focus") return refused(dialog.userFocus(id));
    // A prefix test: substr(6) skips the word "select".
    if (rest.rfind("select", 0) == 0) {
        std::string arg = trim(rest.substr(6));
        int index = 0;
        // A leading '#' takes an entry number; otherwise the entry is looked up by its exact text,
        // and the first match wins.
        if (!arg.empty() && arg[0] == '#') {
            if (!parseInt(arg.substr(1), index)) return "expected an entry number after #";
        } else {
            auto entries = dialog.entries(id);
            auto it = std::find(entries.begin(), entries.end(), arg);
            if (it == entries.end()) return "no entry \"" + arg + "\"";
            index = static_cast<int>(it - entries.begin());
        }
        return refused(dialog.userSelect(id, index));
    }
    return "unknown action \"" + rest + "\"";
}

void ScriptFrontend::runModal(Dialog& dialog) {
    // Each modal run takes the next script in order, and runs are counted even when no script is
    // left.
    size_t run = runs_++;
    if (run < scripts_.size()) {
        for (const auto& line : scripts_[run]) {
            // An action aimed at an ended dialog is recorded as an error and stops the script, so
            // later lines go unreported.
            if (dialog.ended()) {
                errors_.push_back("dialog already ended before: " + line);
                break;
            }
            std::string error = applyAction(dialog, line);
            if (!error.empty()) errors_.push_back(line + ": " + error);
        }
    }
    // Whatever the script did not end is cancelled, as the Frontend contract requires.
    if (!dialog.ended()) dialog.userCancel();
}

}  // namespace platform::ui

namespace platform {
// Process-wide fallbacks, used only when there are no program services; each static is created on
// first use.
ui::Frontend*& local::frontendCell() {
    static ui::Frontend* installed = nullptr;
    return installed;
}
std::vector<ui::Dialog*>& local::openDialogs() {
    static std::vector<ui::Dialog*> open;
    return open;
}
}  // namespace platform
