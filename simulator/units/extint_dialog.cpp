#include "simulator/units/extint_dialog.h"

#include "platform/ui/dialog.h"
#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/units/extint.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;
using platform::ui::kStyleDisabled;
using namespace extintid;

constexpr ControlTemplate kExtIntControls[] = {
    {kNoId, ControlKind::GroupBox, {7, 7, 56, 100}, "Pins", 0},
    {kInt0Pin, ControlKind::CheckBox, {12, 19, 48, 10}, "INT0 Pin", 0},
    {kInt1Pin, ControlKind::CheckBox, {12, 31, 48, 10}, "INT1 Pin", 0},
    {kInt2Pin, ControlKind::CheckBox, {12, 43, 48, 10}, "INT2 Pin", 0},
    {kInt2Pin + 1, ControlKind::CheckBox, {12, 55, 48, 10}, "INT3 Pin", 0},
    {kInt2Pin + 2, ControlKind::CheckBox, {12, 67, 48, 10}, "INT4 Pin", 0},
    {kInt2Pin + 3, ControlKind::CheckBox, {12, 79, 48, 10}, "INT5 Pin", 0},
    {kInt2Pin + 4, ControlKind::CheckBox, {12, 91, 48, 10}, "INT6 Pin", 0},
    {kNoId, ControlKind::GroupBox, {68, 7, 48, 100}, "Flags", 0},
    {kIe0, ControlKind::CheckBox, {73, 19, 40, 10}, "IE0", 0},
    {kIe1, ControlKind::CheckBox, {73, 31, 40, 10}, "IE1", 0},
    {kInt2f, ControlKind::CheckBox, {73, 43, 40, 10}, "INT2F", 0},
    {kInt2f + 1, ControlKind::CheckBox, {73, 55, 40, 10}, "INT3F", 0},
    {kInt2f + 2, ControlKind::CheckBox, {73, 67, 40, 10}, "INT4F", 0},
    {kInt2f + 3, ControlKind::CheckBox, {73, 79, 40, 10}, "INT5F", 0},
    {kInt2f + 4, ControlKind::CheckBox, {73, 91, 40, 10}, "INT6F", 0},
    {kNoId, ControlKind::GroupBox, {121, 7, 48, 100}, "Enable", 0},
    {kEx0, ControlKind::CheckBox, {126, 19, 40, 10}, "EX0", 0},
    {kEx1, ControlKind::CheckBox, {126, 31, 40, 10}, "EX1", 0},
    {kEint2, ControlKind::CheckBox, {126, 43, 40, 10}, "EINT2", 0},
    {kEint2 + 1, ControlKind::CheckBox, {126, 55, 40, 10}, "EINT3", 0},
    {kEint2 + 2, ControlKind::CheckBox, {126, 67, 40, 10}, "EINT4", 0},
    {kEint2 + 3, ControlKind::CheckBox, {126, 79, 40, 10}, "EINT5", 0},
    {kEint2 + 4, ControlKind::CheckBox, {126, 91, 40, 10}, "EINT6", 0},
    {kNoId, ControlKind::GroupBox, {174, 7, 96, 100}, "Priority", 0},
    {kPx0, ControlKind::CheckBox, {179, 19, 40, 10}, "", 0},
    {kPx1, ControlKind::CheckBox, {179, 31, 40, 10}, "", 0},
    {kPint2, ControlKind::CheckBox, {179, 43, 40, 10}, "", 0},
    {kPint2 + 1, ControlKind::CheckBox, {179, 55, 40, 10}, "", 0},
    {kPint2 + 2, ControlKind::CheckBox, {179, 67, 40, 10}, "", 0},
    {kPint2 + 3, ControlKind::CheckBox, {179, 79, 40, 10}, "", 0},
    {kPint2 + 4, ControlKind::CheckBox, {179, 91, 40, 10}, "", 0},
    {kPx0h, ControlKind::CheckBox, {224, 19, 44, 10}, "PX0H", 0},
    {kPx1h, ControlKind::CheckBox, {224, 31, 44, 10}, "PX1H", 0},
    {kPint2h, ControlKind::CheckBox, {224, 43, 44, 10}, "PINT2H", 0},
    {kPint2h + 1, ControlKind::CheckBox, {224, 55, 44, 10}, "PINT3H", 0},
    {kPint2h + 2, ControlKind::CheckBox, {224, 67, 44, 10}, "PINT4H", 0},
    {kPint2h + 3, ControlKind::CheckBox, {224, 79, 44, 10}, "PINT5H", 0},
    {kPint2h + 4, ControlKind::CheckBox, {224, 91, 44, 10}, "PINT6H", 0},
    {kNoId, ControlKind::GroupBox, {7, 110, 80, 24}, "Mode", 0},
    {kIt0, ControlKind::CheckBox, {12, 120, 30, 10}, "IT0", 0},
    {kIt1, ControlKind::CheckBox, {48, 120, 30, 10}, "IT1", 0},
};
constexpr DialogTemplate kExtIntTemplate{114, "External Interrupts", 277, 141, kExtIntControls};

constexpr SfrBox kRegisterBoxes[] = {
    {kIe0, sfr::TCON, ext::IE0},       {kIe1, sfr::TCON, ext::IE1},
    {kInt2f, sfr::EIF, ext::INT2},     {kInt2f + 1, sfr::EIF, ext::INT3},
    {kInt2f + 2, sfr::EIF, ext::INT4}, {kInt2f + 3, sfr::EIF, ext::INT5},
    {kInt2f + 4, sfr::EIF, ext::INT6}, {kEx0, sfr::IE, ext::EX0},
    {kEx1, sfr::IE, ext::EX1},         {kEint2, sfr::EIE, ext::INT2},
    {kEint2 + 1, sfr::EIE, ext::INT3}, {kEint2 + 2, sfr::EIE, ext::INT4},
    {kEint2 + 3, sfr::EIE, ext::INT5}, {kEint2 + 4, sfr::EIE, ext::INT6},
    {kPx0, sfr::IP, ext::EX0},         {kPx1, sfr::IP, ext::EX1},
    {kPint2, sfr::EIP, ext::INT2},     {kPint2 + 1, sfr::EIP, ext::INT3},
    {kPint2 + 2, sfr::EIP, ext::INT4}, {kPint2 + 3, sfr::EIP, ext::INT5},
    {kPint2 + 4, sfr::EIP, ext::INT6}, {kIt0, sfr::TCON, ext::IT0},
    {kIt1, sfr::TCON, ext::IT1},
};
constexpr const char* kPriorityLabels[] = {"PX0",   "PX1",   "PINT2", "PINT3",
                                           "PINT4", "PINT5", "PINT6"};
constexpr int kPinBoxes[] = {kInt0Pin,     kInt1Pin,     kInt2Pin,    kInt2Pin + 1,
                             kInt2Pin + 2, kInt2Pin + 3, kInt2Pin + 4};

}  // namespace

class CExtInt : public UnitDialog {
  public:
    explicit CExtInt(DialogSlot& slot) : UnitDialog(kExtIntTemplate, slot) {}

    void refresh() override {
        const uint32_t pins = readVtr(Vtr::EXTINT);
        const uint32_t changed = pins_.update(pins);
        for (int n = 0; n < 7; ++n)
            if (changed & ext::pin(n)) setChecked(kPinBoxes[n], pins & ext::pin(n));
        for (const SfrBox& box : kRegisterBoxes)
            setChecked(box.id, readSfrMemory(box.sfr) & box.mask);
    }

  protected:
    void setUp() override {
        setText(kPx0, kPriorityLabels[0]);
        setText(kPx1, kPriorityLabels[1]);
        for (int i = 0; i < 5; ++i) {
            setEnabled(kPint2h + i, false);
            setText(kPint2 + i, kPriorityLabels[2 + i]);
            setEnabled(kInt2Pin + i, false);
        }
        setEnabled(kPx0h, false);
        setEnabled(kPx1h, false);
        extintRememberHigh();
        pins_.prime(readVtr(Vtr::EXTINT));
    }

    void onClick(int id) override {
        const bool on = checked(id);
        if (id == kInt0Pin || id == kInt1Pin) {
            vtrBitBox(Vtr::EXTINT, ext::pin(id == kInt0Pin ? 0 : 1), on);
            updateWindows();
            return;
        }
        if (const SfrBox* box = findBox(kRegisterBoxes, id)) {
            bitBox(box->sfr, box->mask, on);
            updateWindows();
        }
    }

  private:
    Shown pins_;
};

DialogSlot extintDialog = dialogSlot<extintDialog, CExtInt>();

}  // namespace tlv51
