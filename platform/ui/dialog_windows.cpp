// The Windows dialog front-end: each dialog is a real window built from its
// template; the model stays the truth and its state is pushed into the
// window after every event.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <algorithm>
#include <map>

#include "platform/host/this_module_windows.h"
#include "platform/ui/system_ui.h"
#include "platform/ui/windows_ui.h"

namespace platform::ui::windows {

namespace {

constexpr UINT kMsgShown = WM_APP + 0x51;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMilliseconds = 100;

struct Session {
    Dialog* dialog = nullptr;
    WindowsFrontend::Impl* frontend = nullptr;
    HWND window = nullptr;
    bool modal = false;
    std::vector<HWND> controls;       // in template order
    std::vector<ControlState> shown;  // as last pushed
    std::string shownCaption;
    Rect shownPlace{};
    int depth = 0;  // events being handled
    bool pushing = false;
    bool closeLater = false;  // the model closed it while an event was handled
};

// The notification codes each kind sends; 0 where it sends none.
struct Notifications {
    ControlKind kind;
    int setFocus;
    int killFocus;
    int action;  // a click, or a new selection
};
constexpr Notifications kNotifications[] = {
    {ControlKind::Edit, EN_SETFOCUS, EN_KILLFOCUS, 0},
    {ControlKind::CheckBox, BN_SETFOCUS, BN_KILLFOCUS, BN_CLICKED},
    {ControlKind::Radio, BN_SETFOCUS, BN_KILLFOCUS, BN_CLICKED},
    {ControlKind::PushButton, BN_SETFOCUS, BN_KILLFOCUS, BN_CLICKED},
    {ControlKind::DropDownList, CBN_SETFOCUS, CBN_KILLFOCUS, CBN_SELCHANGE},
};

const Notifications* notificationsOf(ControlKind kind) {
    for (const Notifications& n : kNotifications)
        if (n.kind == kind) return &n;
    return nullptr;
}

void initCommonControls() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
        return InitCommonControlsEx(&classes) != FALSE;
    }();
    (void)done;
}

std::string windowText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    const int got = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

std::string failure(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

bool alive(const Session& s) {
    if (s.modal) return true;
    // A modeless dialog deleted without destroy() leaves the open list.
    const auto& open = openDialogs();
    return std::find(open.begin(), open.end(), s.dialog) != open.end();
}

// Controls are created in template order, which is also their z-order.
void findControls(Session& s) {
    const auto& model = s.dialog->controls();
    s.controls.assign(model.size(), nullptr);
    HWND child = GetWindow(s.window, GW_CHILD);
    for (size_t i = 0; i < model.size() && child != nullptr; ++i) {
        if (static_cast<uint16_t>(GetDlgCtrlID(child)) == static_cast<uint16_t>(model[i].tmpl.id))
            s.controls[i] = child;
        child = GetWindow(child, GW_HWNDNEXT);
    }
}

int indexOf(const Session& s, HWND control) {
    if (control == nullptr) return -1;
    for (size_t i = 0; i < s.controls.size(); ++i)
        if (s.controls[i] == control) return static_cast<int>(i);
    return -1;
}

void pushControl(HWND w, const ControlState& c, const ControlState* was) {
    switch (c.tmpl.kind) {
        case ControlKind::DropDownList: {
            const bool entries = was == nullptr || was->entries != c.entries;
            if (entries) {
                SendMessageA(w, CB_RESETCONTENT, 0, 0);
                for (const std::string& e : c.entries)
                    SendMessageA(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
            }
            if (entries || was->selection != c.selection)
                SendMessageA(w, CB_SETCURSEL, static_cast<WPARAM>(c.selection), 0);
            break;
        }
        case ControlKind::ProgressBar:
            if (was == nullptr || was->position != c.position)
                SendMessageA(w, PBM_SETPOS, static_cast<WPARAM>(c.position), 0);
            break;
        case ControlKind::Picture:
            break;
        case ControlKind::CheckBox:
        case ControlKind::Radio:
            if (was == nullptr || was->checked != c.checked)
                SendMessageA(w, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            [[fallthrough]];
        default:
            if (was == nullptr || was->text != c.text) SetWindowTextA(w, c.text.c_str());
            break;
    }
    if (was == nullptr || was->enabled != c.enabled) EnableWindow(w, c.enabled ? TRUE : FALSE);
    if (was == nullptr || was->visible != c.visible) ShowWindow(w, c.visible ? SW_SHOWNA : SW_HIDE);
}

// Makes the window show what the model holds; only changes are sent, so
// that text the user is typing is not rewritten under the caret.
void push(Session& s, bool all) {
    const Dialog& d = *s.dialog;
    s.pushing = true;
    if (all || d.caption() != s.shownCaption) SetWindowTextA(s.window, d.caption().c_str());
    const Rect place = d.windowRect();
    if (!s.modal && (all || place.x != s.shownPlace.x || place.y != s.shownPlace.y)) {
        RECT at{place.x, place.y, 0, 0};
        MapDialogRect(s.window, &at);
        SetWindowPos(s.window, nullptr, at.left, at.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const auto& now = d.controls();
    if (s.shown.size() != now.size()) all = true;
    for (size_t i = 0; i < now.size() && i < s.controls.size(); ++i)
        if (s.controls[i] != nullptr)
            pushControl(s.controls[i], now[i], all ? nullptr : &s.shown[i]);
    s.shown = now;
    s.shownCaption = d.caption();
    s.shownPlace = place;
    s.pushing = false;
}

// The model reads an edit's text when it loses the focus; a click or a key
// that ends the dialog while an edit holds the focus must see the typed text.
void pullFocusedEdit(Session& s) {
    Dialog& d = *s.dialog;
    const auto& model = d.controls();
    for (size_t i = 0; i < model.size(); ++i) {
        if (model[i].tmpl.id != d.focus() || d.focus() == kNoId) continue;
        if (model[i].tmpl.kind != ControlKind::Edit || s.controls[i] == nullptr) return;
        const std::string typed = windowText(s.controls[i]);
        d.setText(model[i].tmpl.id, typed);
        if (i < s.shown.size()) s.shown[i].text = typed;
        return;
    }
}

}  // namespace

struct WindowsFrontend::Impl {
    HWND owner = nullptr;
    ShownHook shown;
    std::string lastError;
    std::map<const Dialog*, std::unique_ptr<Session>> modeless;

    void dispose(Session* s) {
        const Dialog* key = s->dialog;
        if (s->window != nullptr) {
            SetWindowLongPtrA(s->window, DWLP_USER, 0);
            KillTimer(s->window, kRefreshTimer);
            DestroyWindow(s->window);
        }
        modeless.erase(key);
    }
};

namespace {

// Runs one event through the model, then shows its outcome.
template <class Action>
void handle(Session* s, Action action) {
    ++s->depth;
    action();
    if (!s->closeLater) {
        push(*s, false);
        if (s->modal && s->dialog->ended()) EndDialog(s->window, s->dialog->result());
    }
    --s->depth;
    if (s->depth == 0 && s->closeLater) s->frontend->dispose(s);
}

INT_PTR command(Session* s, WPARAM wParam, LPARAM lParam) {
    if (s->pushing) return FALSE;
    Dialog& d = *s->dialog;
    const int code = HIWORD(wParam);
    const int index = indexOf(*s, reinterpret_cast<HWND>(lParam));
    if (index < 0) {
        // Enter without a default button, Escape, the close box.
        const int id = LOWORD(wParam);
        if (id != IDOK && id != IDCANCEL) return FALSE;
        handle(s, [&] {
            pullFocusedEdit(*s);
            if (id == IDOK)
                d.userOk();
            else
                d.userCancel();
        });
        return TRUE;
    }
    const ControlTemplate& c = d.controls()[static_cast<size_t>(index)].tmpl;
    const Notifications* n = notificationsOf(c.kind);
    if (n == nullptr || c.id == kNoId) return FALSE;
    if (code == n->setFocus) {
        handle(s, [&] { d.userFocus(c.id); });
    } else if (code == n->killFocus) {
        if (d.focus() != c.id) return FALSE;
        handle(s, [&] {
            pullFocusedEdit(*s);
            d.userFocus(kNoId);
        });
    } else if (code == n->action && c.kind == ControlKind::DropDownList) {
        const HWND list = s->controls[static_cast<size_t>(index)];
        const int selected = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
        if (selected < 0) return FALSE;
        handle(s, [&] { d.userSelect(c.id, selected); });
    } else if (code == n->action) {
        handle(s, [&] {
            pullFocusedEdit(*s);
            d.userClick(c.id);
        });
    } else {
        return FALSE;
    }
    return TRUE;
}

INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<Session*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        s->window = window;
        findControls(*s);
        push(*s, true);
        if (!s->modal) SetTimer(window, kRefreshTimer, kRefreshMilliseconds, nullptr);
        PostMessageA(window, kMsgShown, 0, 0);
        return TRUE;  // the dialog manager focuses the first tab stop
    }
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrA(window, DWLP_USER));
    if (s == nullptr) return FALSE;
    if (!alive(*s)) {
        s->frontend->dispose(s);
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND:
            return command(s, wParam, lParam);
        case WM_CLOSE:
            handle(s, [&] { s->dialog->userClose(); });
            return TRUE;
        case WM_ACTIVATE:
            handle(s, [&] { s->dialog->userActivate(LOWORD(wParam) != WA_INACTIVE); });
            return FALSE;
        case WM_TIMER:
            if (wParam != kRefreshTimer || s->pushing) return FALSE;
            push(*s, false);
            return TRUE;
        case kMsgShown:
            RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            // A zero wait lets the system put the painted window on the screen.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
            if (s->frontend->shown) {
                Session* session = s;
                handle(s, [&] {
                    session->frontend->shown(*session->dialog, reinterpret_cast<intptr_t>(window));
                });
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

WindowsFrontend::WindowsFrontend() : impl_(std::make_unique<Impl>()) {}
WindowsFrontend::~WindowsFrontend() = default;

void WindowsFrontend::runModal(Dialog& dialog) {
    initCommonControls();
    Session s;
    s.dialog = &dialog;
    s.frontend = impl_.get();
    s.modal = true;
    const std::vector<uint8_t> block = buildDialogBlock(dialog.dialogTemplate(), true);
    HWND owner = impl_->owner != nullptr ? impl_->owner : GetActiveWindow();
    const INT_PTR result =
        DialogBoxIndirectParamA(host::thisModule(), reinterpret_cast<LPCDLGTEMPLATEA>(block.data()),
                                owner, dialogProc, reinterpret_cast<LPARAM>(&s));
    // Without a window the model is left open, and doModal cancels it.
    impl_->lastError = result == -1 ? failure("the dialog window could not be created") : "";
}

void WindowsFrontend::opened(Dialog& dialog) {
    initCommonControls();
    auto session = std::make_unique<Session>();
    Session* s = session.get();
    s->dialog = &dialog;
    s->frontend = impl_.get();
    impl_->modeless[&dialog] = std::move(session);
    const std::vector<uint8_t> block = buildDialogBlock(dialog.dialogTemplate(), false);
    HWND owner = impl_->owner != nullptr ? impl_->owner : GetActiveWindow();
    HWND window = CreateDialogIndirectParamA(host::thisModule(),
                                             reinterpret_cast<LPCDLGTEMPLATEA>(block.data()), owner,
                                             dialogProc, reinterpret_cast<LPARAM>(s));
    impl_->lastError = window == nullptr ? failure("the dialog window could not be created") : "";
    if (window == nullptr) impl_->modeless.erase(&dialog);
}

void WindowsFrontend::closed(Dialog& dialog) {
    auto it = impl_->modeless.find(&dialog);
    if (it == impl_->modeless.end()) return;
    Session* s = it->second.get();
    if (s->depth > 0)
        s->closeLater = true;
    else
        impl_->dispose(s);
}

void WindowsFrontend::refresh(Dialog& dialog) {
    auto it = impl_->modeless.find(&dialog);
    if (it != impl_->modeless.end() && it->second->window != nullptr) push(*it->second, false);
}

intptr_t WindowsFrontend::windowOf(const Dialog& dialog) const {
    auto it = impl_->modeless.find(&dialog);
    return it == impl_->modeless.end() ? 0 : reinterpret_cast<intptr_t>(it->second->window);
}

void WindowsFrontend::setOwner(intptr_t window) {
    impl_->owner = reinterpret_cast<HWND>(window);
}

void WindowsFrontend::setShownHook(ShownHook hook) {
    impl_->shown = std::move(hook);
}

const std::string& WindowsFrontend::lastError() const {
    return impl_->lastError;
}

WindowsFrontend& windowsFrontend() {
    static WindowsFrontend frontend;
    return frontend;
}

}  // namespace platform::ui::windows

namespace platform::ui {
Frontend& systemFrontend() {
    return windows::windowsFrontend();
}
}  // namespace platform::ui
