// Dialog template data → the in-memory template DialogBoxIndirectParam takes.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include "platform/ui/windows_ui.h"

namespace platform::ui::windows {

namespace {

// Check boxes and radios are the plain kinds, not the automatic ones: the
// model decides their marks. BS_NOTIFY brings the focus notifications the
// model's focus handlers need.
constexpr ControlClass kControlClasses[] = {
    {ControlKind::Static, "STATIC", SS_LEFT | SS_NOPREFIX, 0},
    {ControlKind::Edit, "EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE},
    {ControlKind::CheckBox, "BUTTON", BS_CHECKBOX | BS_NOTIFY | WS_TABSTOP, 0},
    {ControlKind::Radio, "BUTTON", BS_RADIOBUTTON | BS_NOTIFY | WS_TABSTOP, 0},
    {ControlKind::PushButton, "BUTTON", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, 0},
    {ControlKind::GroupBox, "BUTTON", BS_GROUPBOX, 0},
    {ControlKind::DropDownList, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
    {ControlKind::Picture, "STATIC", SS_ETCHEDFRAME, 0},
    {ControlKind::ProgressBar, PROGRESS_CLASSA, PBS_SMOOTH, 0},
};

// Replaces the kind's base bits where a template style bit selects a variant.
struct StyleVariant {
    ControlKind kind;
    uint32_t templateBit;
    uint32_t replaced;
    uint32_t by;
};
constexpr StyleVariant kStyleVariants[] = {
    {ControlKind::PushButton, kStyleDefault, BS_PUSHBUTTON, BS_DEFPUSHBUTTON},
    {ControlKind::Static, kStyleCentred, SS_LEFT, SS_CENTER},
};

class BlockWriter {
  public:
    void word(uint16_t w) {
        bytes_.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes_.push_back(static_cast<uint8_t>(w >> 8));
    }
    void dword(uint32_t d) {
        word(static_cast<uint16_t>(d & 0xFFFF));
        word(static_cast<uint16_t>(d >> 16));
    }
    void alignDword() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    // A zero-terminated UTF-16 string from the model's (ANSI) text.
    void text(const char* s) {
        const char* in = s ? s : "";
        int count = MultiByteToWideChar(CP_ACP, 0, in, -1, nullptr, 0);
        std::vector<wchar_t> wide(count > 0 ? static_cast<size_t>(count) : 1, L'\0');
        if (count > 0) MultiByteToWideChar(CP_ACP, 0, in, -1, wide.data(), count);
        for (wchar_t ch : wide) word(static_cast<uint16_t>(ch));
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

int16_t unit(int value) {
    return static_cast<int16_t>(value);
}

}  // namespace

const ControlClass& controlClass(ControlKind kind) {
    for (const ControlClass& c : kControlClasses)
        if (c.kind == kind) return c;
    return kControlClasses[0];
}

uint32_t controlStyle(const DialogTemplate& tmpl, size_t index) {
    const ControlTemplate& c = tmpl.controls[index];
    uint32_t style = WS_CHILD | controlClass(c.kind).style;
    for (const StyleVariant& v : kStyleVariants)
        if (v.kind == c.kind && (c.style & v.templateBit)) style = (style & ~v.replaced) | v.by;
    if (!(c.style & kStyleHidden)) style |= WS_VISIBLE;
    if (c.style & kStyleDisabled) style |= WS_DISABLED;
    // Each control but a radio inside a run is a group of its own, so that
    // the arrow keys stay inside one run of radios.
    const bool radio = c.kind == ControlKind::Radio;
    const bool afterRadio = index > 0 && tmpl.controls[index - 1].kind == ControlKind::Radio;
    if (!radio || !afterRadio || (c.style & kStyleGroup)) style |= WS_GROUP;
    return style;
}

uint32_t dialogStyle(bool centred) {
    uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT;
    return centred ? style | DS_CENTER : style;
}

std::vector<uint8_t> buildDialogBlock(const DialogTemplate& tmpl, bool centred) {
    BlockWriter out;
    out.dword(dialogStyle(centred));
    out.dword(0);  // extended style
    out.word(static_cast<uint16_t>(tmpl.controlCount));
    out.word(0);  // x
    out.word(0);  // y
    out.word(static_cast<uint16_t>(unit(tmpl.width)));
    out.word(static_cast<uint16_t>(unit(tmpl.height)));
    out.word(0);  // no menu
    out.word(0);  // the standard dialog class
    out.text(tmpl.caption);
    out.word(kDialogFontPoints);
    out.text(kDialogFont);
    for (size_t i = 0; i < tmpl.controlCount; ++i) {
        const ControlTemplate& c = tmpl.controls[i];
        out.alignDword();
        out.dword(controlStyle(tmpl, i));
        out.dword(controlClass(c.kind).exStyle);
        out.word(static_cast<uint16_t>(unit(c.rect.x)));
        out.word(static_cast<uint16_t>(unit(c.rect.y)));
        out.word(static_cast<uint16_t>(unit(c.rect.width)));
        out.word(static_cast<uint16_t>(unit(c.rect.height)));
        out.word(static_cast<uint16_t>(c.id));  // kNoId becomes 0xFFFF, the usual "no id"
        out.text(controlClass(c.kind).windowClass);
        out.text(c.kind == ControlKind::DropDownList ? "" : c.text);
        out.word(0);  // no creation data
    }
    return out.take();
}

}  // namespace platform::ui::windows
