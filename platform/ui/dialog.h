#pragma once
// Headless dialogs. A template is constexpr data; a dialog class derives from
// Dialog, reacts to events in its on* hooks and reads and changes its
// controls through the accessors. A front-end (tests: ScriptFrontend; the
// consoles: TerminalFrontend, platform/ui/terminal.h) plays the user.
//
// How a dialog is written and run:
//   constexpr ControlTemplate kMyControls[] = {
//       {5137, ControlKind::CheckBox, {25, 11, 100, 10}, "Cache external data memory", 0},
//       {5146, ControlKind::Edit, {240, 12, 36, 12}, "", 0},
//       {1, ControlKind::PushButton, {67, 146, 50, 14}, "OK", kStyleDefault},
//   };
//   constexpr DialogTemplate kMyDialog{5018, "Dialog", 315, 167, kMyControls};
//   class CMyDialog : public platform::ui::Dialog {
//   public:
//       CMyDialog() : Dialog(kMyDialog) {}
//   protected:
//       void onInit() override { setChecked(5137, option & 2); }
//       void onClick(int id) override { if (id == 5137) option = checked(5137); }
//       void onFocusLost(int id) override { if (id == 5146) clock = atof(text(5146)...); }
//   };
//   CMyDialog dlg;
//   if (dlg.doModal() == kIdOk) ...      // the current front-end plays the user
// Modeless: dlg.create() ... the host refreshes it through the accessors ...
// dlg.destroy(). While created a dialog has a non-zero handle().
//
// User actions (front-ends call these; they honour enabled and visible):
// userClick toggles a check box or checks a radio (unchecking the other
// radios of its group: the run of radios it sits in, in template order, a
// radio with kStyleGroup starting a new run),
// moves the focus, then calls onClick; ids kIdOk and kIdCancel go to onOk
// and onCancel. userEdit focuses the control, sets the text and takes the
// focus away again, so onFocusLost sees the new text. userSelect changes a
// drop-down list's selection and calls onSelectionChange.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

enum class ControlKind {
    Static,
    Edit,
    CheckBox,
    Radio,
    PushButton,
    GroupBox,
    DropDownList,
    Picture,
    ProgressBar
};

// Initial style bits of a control.
inline constexpr uint32_t kStyleDisabled = 0x1;
inline constexpr uint32_t kStyleHidden = 0x2;
inline constexpr uint32_t kStyleDefault = 0x4;  // the default push button
inline constexpr uint32_t kStyleCentred = 0x8;  // centred static text
inline constexpr uint32_t kStyleGroup = 0x10;   // a radio that starts a new group

// Dialog results and message-box answers, with the Windows numbers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Controls without an id of their own (labels, frames) use kNoId.
inline constexpr int kNoId = -1;

struct Rect {  // dialog units
    int x, y, width, height;
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    Rect rect;
    const char* text;
    uint32_t style;
};

struct DialogTemplate {
    int resourceId;
    const char* caption;
    int width, height;
    const ControlTemplate* controls;
    size_t controlCount;

    template <size_t N>
    constexpr DialogTemplate(int id, const char* cap, int w, int h, const ControlTemplate (&c)[N])
        : resourceId(id), caption(cap), width(w), height(h), controls(c), controlCount(N) {}
};

const char* kindName(ControlKind kind);

struct ControlState {
    ControlTemplate tmpl;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<std::string> entries;  // drop-down list
    int selection = -1;                // -1: nothing selected
    int position = 0;                  // progress bar, 0..100
};

class Dialog {
  public:
    explicit Dialog(const DialogTemplate& tmpl);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DialogTemplate& dialogTemplate() const { return tmpl_; }

    // The window's title: the template's until setCaption changes it.
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& caption) { caption_ = caption; }

    // Modal: builds the controls, onInit, then the current front-end plays
    // the user until endDialog. Returns the value given to endDialog.
    int doModal();

    // Modeless: builds the controls, onInit, tells the front-end; returns at once.
    void create();
    // Ends a modeless dialog (the front-end forgets it); onDestroy first.
    void destroy();

    bool isModal() const { return modal_; }
    bool isOpen() const { return handle_ != 0; }
    bool ended() const { return ended_; }
    int result() const { return result_; }
    uintptr_t handle() const { return handle_; }

    // Window position in dialog units; moveTo leaves size and z-order alone.
    Rect windowRect() const { return window_; }
    void moveTo(int left, int top);

    // Control accessors (unknown ids read as empty/false and ignore writes).
    bool hasControl(int id) const;
    std::string text(int id) const;
    void setText(int id, const std::string& text);
    bool checked(int id) const;
    void setChecked(int id, bool checked);
    bool enabled(int id) const;
    void setEnabled(int id, bool enabled);
    bool visible(int id) const;
    void setVisible(int id, bool visible);
    void clearEntries(int id);
    void addEntry(int id, const std::string& entry);
    std::vector<std::string> entries(int id) const;
    int selection(int id) const;
    void setSelection(int id, int index);
    int position(int id) const;
    void setPosition(int id, int percent);  // clamped to 0..100
    int focus() const { return focus_; }

    const std::vector<ControlState>& controls() const { return controls_; }

    // Ends a modal dialog with this result (or marks a modeless one ended).
    void endDialog(int result);

    // User actions; false when the control is missing, disabled or hidden.
    bool userClick(int id);
    bool userEdit(int id, const std::string& text);
    bool userSelect(int id, int index);
    bool userFocus(int id);  // kNoId takes the focus away
    bool userOk();           // Enter: the default button, else kIdOk
    bool userCancel();       // Escape
    void userActivate(bool active);
    void userClose();  // the window's close box: onCancel for modal, onClose otherwise

  protected:
    virtual void onInit() {}
    virtual void onClick(int /*id*/) {}
    virtual void onFocusGained(int /*id*/) {}
    virtual void onFocusLost(int /*id*/) {}
    virtual void onSelectionChange(int /*id*/) {}
    virtual void onActivate(bool /*active*/) {}
    virtual void onOk() { endDialog(kIdOk); }
    virtual void onCancel() { endDialog(kIdCancel); }
    virtual void onClose() { destroy(); }  // modeless close box
    virtual void onDestroy() {}

  private:
    ControlState* find(int id);
    const ControlState* find(int id) const;
    bool usable(const ControlState* c) const;
    void build();

    const DialogTemplate& tmpl_;
    std::string caption_;
    std::vector<ControlState> controls_;
    Rect window_;
    uintptr_t handle_ = 0;
    int focus_ = kNoId;
    int result_ = 0;
    bool ended_ = false;
    bool modal_ = false;
};

// Plays the user. One front-end is current for the process.
class Frontend {
  public:
    virtual ~Frontend() = default;
    // Drives a modal dialog until dialog.ended(). Must end it (cancel) when
    // it has nothing more to give.
    virtual void runModal(Dialog& dialog) = 0;
    virtual void opened(Dialog& /*dialog*/) {}  // modeless created
    virtual void closed(Dialog& /*dialog*/) {}  // modeless destroyed
    // The window that shows an open modeless dialog, as a host is told of it:
    // the dialog's own handle where the front-end has no windows of its own.
    virtual intptr_t windowOf(const Dialog& dialog) const {
        return static_cast<intptr_t>(dialog.handle());
    }
};

// The current front-end; by default one that cancels every modal dialog.
Frontend& frontend();
void setFrontend(Frontend* frontend);  // nullptr restores the default

// The window of an open modeless dialog as the current front-end shows it;
// 0 when it has none.
intptr_t windowOf(const Dialog& dialog);

// Modeless dialogs now open, oldest first.
const std::vector<Dialog*>& openDialogs();

// One line of the user-action language the terminal and scripts share:
//   "<id> click" | "<id> = <text>" | "<id> select <entry text>" |
//   "<id> select #<n>" | "<id> focus" |
//   "ok" | "cancel" | "close"
// Returns an empty string on success, else why the line was refused.
std::string applyAction(Dialog& dialog, const std::string& line);

// Plays a modal dialog from a list of action lines, one list per doModal in
// order; a dialog still open when its lines run out is cancelled. Lines that
// fail are kept in errors() (a test checks it is empty).
class ScriptFrontend : public Frontend {
  public:
    void expect(std::vector<std::string> lines) { scripts_.push_back(std::move(lines)); }
    void runModal(Dialog& dialog) override;
    const std::vector<std::string>& errors() const { return errors_; }
    size_t modalRuns() const { return runs_; }

  private:
    std::vector<std::vector<std::string>> scripts_;
    std::vector<std::string> errors_;
    size_t runs_ = 0;
};

}  // namespace platform::ui
