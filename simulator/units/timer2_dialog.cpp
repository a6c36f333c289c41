#include "simulator/units/timer2_dialog.h"

#include <string>

#include "platform/ui/dialog.h"
#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/units/timer2.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;

constexpr ControlTemplate kTimer2Controls[] = {
    {kNoId, ControlKind::Static, {7, 9, 26, 8}, "Mode:", 0},
    {timer2id::kMode, ControlKind::Static, {36, 9, 160, 8}, "", 0},
    {kNoId, ControlKind::Static, {7, 27, 28, 8}, "T2CON:", 0},
    {timer2id::kT2con, ControlKind::Edit, {36, 25, 34, 12}, "", 0},
    {kNoId, ControlKind::Static, {76, 27, 16, 8}, "T2:", 0},
    {timer2id::kCount, ControlKind::Edit, {94, 25, 40, 12}, "", 0},
    {kNoId, ControlKind::Static, {140, 27, 18, 8}, "RLD:", 0},
    {timer2id::kReload, ControlKind::Edit, {160, 25, 40, 12}, "", 0},
    {timer2id::kTf2, ControlKind::CheckBox, {7, 45, 44, 10}, "TF2", 0},
    {timer2id::kExf2, ControlKind::CheckBox, {56, 45, 44, 10}, "EXF2", 0},
    {timer2id::kTr2, ControlKind::CheckBox, {105, 45, 44, 10}, "TR2", 0},
    {timer2id::kCt2, ControlKind::CheckBox, {154, 45, 44, 10}, "C/T2", 0},
    {timer2id::kCprl, ControlKind::CheckBox, {7, 57, 44, 10}, "CP/RL2", 0},
    {timer2id::kExen2, ControlKind::CheckBox, {56, 57, 44, 10}, "EXEN2", 0},
    {timer2id::kTclk, ControlKind::CheckBox, {105, 57, 44, 10}, "TCLK", 0},
    {timer2id::kRclk, ControlKind::CheckBox, {154, 57, 44, 10}, "RCLK", 0},
    {timer2id::kT2m, ControlKind::CheckBox, {7, 69, 44, 10}, "T2M", 0},
    {timer2id::kT2ex, ControlKind::CheckBox, {56, 69, 44, 10}, "T2EX", 0},
    {timer2id::kT2Pin, ControlKind::CheckBox, {105, 69, 44, 10}, "T2 Pin", 0},
};
constexpr DialogTemplate kTimer2Template{112, "Timer/Counter 2", 206, 86, kTimer2Controls};

struct T2conBox {
    int id;
    uint8_t mask;
};
constexpr T2conBox kT2conBoxes[] = {
    {timer2id::kTf2, t2::TF2},   {timer2id::kExf2, t2::EXF2}, {timer2id::kTr2, t2::TR2},
    {timer2id::kCt2, t2::CT2},   {timer2id::kCprl, t2::CPRL}, {timer2id::kExen2, t2::EXEN2},
    {timer2id::kTclk, t2::TCLK}, {timer2id::kRclk, t2::RCLK},
};
constexpr const char* kDisabledText = "Timer/Counter disabled";

std::string modeText(uint8_t t2con) {
    if (!(t2con & t2::TR2)) return kDisabledText;
    const char* what = (t2con & (t2::TCLK | t2::RCLK)) ? "Baud rate generator"
                       : (t2con & t2::CPRL)            ? "16 Bit capture"
                                                       : "16 Bit auto-reload";
    return std::string((t2con & t2::CT2) ? "Counter: " : "Timer: ") + what;
}

}  // namespace

class CTimer2 : public UnitDialog {
  public:
    explicit CTimer2(DialogSlot& slot) : UnitDialog(kTimer2Template, slot) {}

    void refresh() override {
        timer2Update();
        uint8_t sfrs[128] = {};
        readSfrs(0x80, sfrs, sizeof sfrs);
        auto at = [&sfrs](uint8_t address) { return sfrs[address - 0x80]; };
        const uint8_t t2con = at(sfr::T2CON);
        const uint32_t count = at(sfr::TH2) * 256u + at(sfr::TL2);
        const uint32_t reload = at(sfr::RLDH) * 256u + at(sfr::RLDL);
        const uint32_t pins = readVtr(Vtr::PORT_T2);
        if (t2con_.update(t2con)) {
            setText(timer2id::kMode, modeText(t2con));
            setText(timer2id::kT2con, formatValue(t2con, EntryWidth::Bits8));
            for (const T2conBox& box : kT2conBoxes) setChecked(box.id, t2con & box.mask);
        }
        if (count_.update(count)) setText(timer2id::kCount, formatValue(count, EntryWidth::Bits16));
        if (reload_.update(reload))
            setText(timer2id::kReload, formatValue(reload, EntryWidth::Bits16));
        if (ckcon_.update(at(sfr::CKCON))) setChecked(timer2id::kT2m, at(sfr::CKCON) & t2::T2M);
        if (pins_.update(pins)) {
            setChecked(timer2id::kT2ex, pins & t2::T2EX_PIN);
            setChecked(timer2id::kT2Pin, pins & t2::T2_PIN);
        }
    }

  protected:
    void setUp() override {
        setText(timer2id::kMode, kDisabledText);
        if (displayOnly()) {
            setEnabled(timer2id::kT2ex, false);
            setEnabled(timer2id::kT2Pin, false);
        }
        t2con_.prime(readSfrMemory(sfr::T2CON));
        count_.prime(readSfrMemory(sfr::TH2) * 256u + readSfrMemory(sfr::TL2));
        reload_.prime(readSfrMemory(sfr::RLDH) * 256u + readSfrMemory(sfr::RLDL));
        ckcon_.prime(readSfrMemory(sfr::CKCON));
        pins_.prime(readVtr(Vtr::PORT_T2));
    }

    void onFocusLost(int id) override {
        if (id == timer2id::kT2con) {
            if (byteField(*this, id, sfr::T2CON)) notifyRegister(sfr::T2CON);
        } else if (id == timer2id::kCount) {
            if (wordField(*this, id, sfr::TL2, sfr::TH2)) updateWindows();
        } else if (id == timer2id::kReload) {
            if (wordField(*this, id, sfr::RLDL, sfr::RLDH)) updateWindows();
        }
    }

    void onClick(int id) override {
        const bool on = checked(id);
        for (const T2conBox& box : kT2conBoxes) {
            if (box.id != id) continue;
            bitBox(sfr::T2CON, box.mask, on);
            notifyRegister(sfr::T2CON);
            return;
        }
        if (id == timer2id::kT2m) {
            bitBox(sfr::CKCON, t2::T2M, on);
            notifyRegister(sfr::T2CON);
        } else if (id == timer2id::kT2ex) {
            vtrBitBox(Vtr::PORT_T2, t2::T2EX_PIN, on);
        } else if (id == timer2id::kT2Pin) {
            vtrBitBox(Vtr::PORT_T2, t2::T2_PIN, on);
        }
    }

  private:
    Shown t2con_, count_, reload_, ckcon_, pins_;
};

DialogSlot timer2Dialog = dialogSlot<timer2Dialog, CTimer2>();

}  // namespace tlv51
