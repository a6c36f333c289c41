#include "simulator/units/timer01_dialog.h"

#include "platform/ui/dialog.h"
#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/units/timer0.h"
#include "simulator/units/timer01.h"
#include "simulator/units/timer1.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;

// The two templates differ only in the timer's digit in their labels.
#define TLV_TIMER01_CONTROLS(N)                                                            \
    {kNoId, ControlKind::Static, {7, 9, 26, 8}, "Mode:", 0},                               \
        {timerid::kMode, ControlKind::DropDownList, {36, 7, 110, 60}, "", 0},              \
        {timerid::kKind, ControlKind::DropDownList, {150, 7, 50, 40}, "", 0},              \
        {kNoId, ControlKind::Static, {7, 27, 26, 8}, "TCON:", 0},                          \
        {timerid::kTcon, ControlKind::Edit, {36, 25, 34, 12}, "", 0},                      \
        {kNoId, ControlKind::Static, {76, 27, 26, 8}, "TMOD:", 0},                         \
        {timerid::kTmod, ControlKind::Edit, {104, 25, 34, 12}, "", 0},                     \
        {kNoId, ControlKind::Static, {7, 45, 26, 8}, "TH" #N ":", 0},                      \
        {timerid::kTh, ControlKind::Edit, {36, 43, 34, 12}, "", 0},                        \
        {kNoId, ControlKind::Static, {76, 45, 26, 8}, "TL" #N ":", 0},                     \
        {timerid::kTl, ControlKind::Edit, {104, 43, 34, 12}, "", 0},                       \
        {timerid::kTr, ControlKind::CheckBox, {150, 25, 40, 10}, "TR" #N, 0},              \
        {timerid::kTf, ControlKind::CheckBox, {150, 37, 40, 10}, "TF" #N, 0},              \
        {timerid::kGate, ControlKind::CheckBox, {150, 49, 40, 10}, "GATE", 0},             \
        {timerid::kPrescale, ControlKind::CheckBox, {150, 61, 40, 10}, "T" #N "M", 0},     \
        {timerid::kPin, ControlKind::CheckBox, {7, 63, 60, 10}, "T" #N " Pin", 0},         \
        {timerid::kGatePin, ControlKind::CheckBox, {76, 63, 60, 10}, "GATE" #N " pin", 0}, \
        {kNoId, ControlKind::Static, {7, 81, 26, 8}, "Status:", 0}, {                      \
        timerid::kStatus, ControlKind::Static, {36, 81, 40, 8}, "", 0                      \
    }

constexpr ControlTemplate kTimer0Controls[] = {TLV_TIMER01_CONTROLS(0)};
constexpr ControlTemplate kTimer1Controls[] = {TLV_TIMER01_CONTROLS(1)};
#undef TLV_TIMER01_CONTROLS

constexpr DialogTemplate kTimer0Template{107, "Timer/Counter 0", 206, 96, kTimer0Controls};
constexpr DialogTemplate kTimer1Template{103, "Timer/Counter 1", 206, 96, kTimer1Controls};

constexpr const char* kTimer01ModeTexts[2][4] = {
    {"0: 13 Bit Timer/Counter", "1: 16 Bit Timer/Counter", "2: 8 Bit auto-reload",
     "3: Two 8 Bit Timer/Counter"},
    {"0: 13 Bit Timer/Counter", "1: 16 Bit Timer/Counter", "2: 8 Bit auto-reload", "3: Disabled"},
};
constexpr const char* kKindTexts[] = {"Timer", "Counter"};

// Where one timer's bits sit.
struct Timer01Bits {
    int index;
    uint8_t tl, th;
    uint8_t tr, tf;
    uint8_t tmodShift;
    uint8_t prescale;  // CKCON
    Vtr pins;
    uint8_t pinMask, gatePinMask;
    void (*update)();
};
constexpr Timer01Bits kBits0{0,        sfr::TL0,     sfr::TH0, t01::TR0, t01::TF0,     0,
                             t01::T0M, Vtr::PORT_T0, 0x01,     0x02,     &timer0Update};
constexpr Timer01Bits kBits1{1,        sfr::TL1,     sfr::TH1, t01::TR1, t01::TF1,     4,
                             t01::T1M, Vtr::PORT_T1, 0x10,     0x20,     &timer1Update};

class CTimer01 : public UnitDialog {
  public:
    CTimer01(const DialogTemplate& tmpl, DialogSlot& slot, const Timer01Bits& bits)
        : UnitDialog(tmpl, slot), bits_(bits) {}

    void refresh() override {
        bits_.update();
        uint8_t regs[7] = {};  // 0x88..0x8E
        readSfrs(sfr::TCON, regs, sizeof regs);
        auto at = [&regs](uint8_t address) { return regs[address - sfr::TCON]; };
        const uint8_t tcon = at(sfr::TCON), tmod = at(sfr::TMOD);
        const uint8_t nibble = (tmod >> bits_.tmodShift) & 0x0F;
        const uint32_t pins = readVtr(bits_.pins);

        if (tcon_.update(tcon)) {
            setText(timerid::kTcon, formatValue(tcon, EntryWidth::Bits8));
            setChecked(timerid::kTr, tcon & bits_.tr);
            setChecked(timerid::kTf, tcon & bits_.tf);
        }
        if (tmod_.update(tmod)) {
            setText(timerid::kTmod, formatValue(tmod, EntryWidth::Bits8));
            setSelection(timerid::kMode, nibble & t01::MODE);
            setSelection(timerid::kKind, (nibble & t01::CT) ? 1 : 0);
            setChecked(timerid::kGate, nibble & t01::GATE);
        }
        if (th_.update(at(bits_.th)))
            setText(timerid::kTh, formatValue(at(bits_.th), EntryWidth::Bits8));
        if (tl_.update(at(bits_.tl)))
            setText(timerid::kTl, formatValue(at(bits_.tl), EntryWidth::Bits8));
        if (ckcon_.update(at(sfr::CKCON)))
            setChecked(timerid::kPrescale, at(sfr::CKCON) & bits_.prescale);
        if (pins_.update(pins)) {
            setChecked(timerid::kPin, pins & bits_.pinMask);
            setChecked(timerid::kGatePin, pins & bits_.gatePinMask);
        }
        const bool gateOpen = !(nibble & t01::GATE) || (pins & bits_.gatePinMask);
        const bool stopped = bits_.index == 1 && (nibble & t01::MODE) == 3;
        setText(timerid::kStatus, (tcon & bits_.tr) && gateOpen && !stopped ? "Run" : "Stop");
    }

  protected:
    void setUp() override {
        for (const char* text : kTimer01ModeTexts[bits_.index]) addEntry(timerid::kMode, text);
        for (const char* text : kKindTexts) addEntry(timerid::kKind, text);
        if (displayOnly()) {
            setEnabled(timerid::kPin, false);
            setEnabled(timerid::kGatePin, false);
        }
        uint8_t regs[7] = {};
        readSfrs(sfr::TCON, regs, sizeof regs);
        tcon_.prime(regs[0]);
        tmod_.prime(regs[1]);
        tl_.prime(regs[bits_.tl - sfr::TCON]);
        th_.prime(regs[bits_.th - sfr::TCON]);
        ckcon_.prime(regs[sfr::CKCON - sfr::TCON]);
        pins_.prime(readVtr(bits_.pins));
    }

    void onFocusLost(int id) override {
        const uint8_t target = id == timerid::kTcon   ? sfr::TCON
                               : id == timerid::kTmod ? sfr::TMOD
                               : id == timerid::kTh   ? bits_.th
                               : id == timerid::kTl   ? bits_.tl
                                                      : 0;
        if (target == 0) return;
        if (byteField(*this, id, target)) updateWindows();
    }

    void onClick(int id) override {
        const bool on = checked(id);
        switch (id) {
            case timerid::kTr:
                bitBox(sfr::TCON, bits_.tr, on);
                break;
            case timerid::kTf:
                bitBox(sfr::TCON, bits_.tf, on);
                break;
            case timerid::kGate:
                bitBox(sfr::TMOD, t01::GATE << bits_.tmodShift, on);
                break;
            case timerid::kPrescale:
                bitBox(sfr::CKCON, bits_.prescale, on);
                break;
            case timerid::kPin:
                vtrBitBox(bits_.pins, bits_.pinMask, on);
                return;
            case timerid::kGatePin:
                vtrBitBox(bits_.pins, bits_.gatePinMask, on);
                return;
            default:
                return;
        }
        updateWindows();
    }

    void onSelectionChange(int id) override {
        const int index = selection(id);
        if (index < 0) return;
        uint8_t mask = 0, value = 0;
        if (id == timerid::kMode) {
            mask = t01::MODE;
            value = static_cast<uint8_t>(index);
        } else if (id == timerid::kKind) {
            mask = t01::CT;
            value = index == 1 ? t01::CT : 0;
        } else {
            return;
        }
        const uint8_t tmod = readSfrMemory(sfr::TMOD);
        const uint8_t shiftedMask = static_cast<uint8_t>(mask << bits_.tmodShift);
        writeSfrMemory(sfr::TMOD,
                       static_cast<uint8_t>((tmod & ~shiftedMask) | (value << bits_.tmodShift)));
        updateWindows();
    }

  private:
    const Timer01Bits& bits_;
    Shown tcon_, tmod_, tl_, th_, ckcon_, pins_;
};

}  // namespace

class CTimer0 : public CTimer01 {
  public:
    explicit CTimer0(DialogSlot& slot) : CTimer01(kTimer0Template, slot, kBits0) {}
};
class CTimer1 : public CTimer01 {
  public:
    explicit CTimer1(DialogSlot& slot) : CTimer01(kTimer1Template, slot, kBits1) {}
};

DialogSlot timer0Dialog = dialogSlot<timer0Dialog, CTimer0>();
DialogSlot timer1Dialog = dialogSlot<timer1Dialog, CTimer1>();

}  // namespace tlv51
