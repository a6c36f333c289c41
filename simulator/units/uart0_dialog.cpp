#include "simulator/units/uart0_dialog.h"

#include <string>

#include "platform/ui/dialog.h"
#include "simulator/core/host.h"
#include "simulator/units/timer2.h"
#include "simulator/units/uart0.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;

constexpr ControlTemplate kUart0Controls[] = {
    {kNoId, ControlKind::Static, {7, 9, 26, 8}, "Mode:", 0},
    {uartid::kMode, ControlKind::DropDownList, {36, 7, 120, 60}, "", 0},
    {kNoId, ControlKind::Static, {7, 27, 28, 8}, "SCON0:", 0},
    {uartid::kScon0, ControlKind::Edit, {36, 25, 34, 12}, "", 0},
    {kNoId, ControlKind::Static, {76, 27, 28, 8}, "SBUF0:", 0},
    {uartid::kSbuf0, ControlKind::Edit, {106, 25, 34, 12}, "", 0},
    {uartid::kSm2, ControlKind::CheckBox, {7, 43, 44, 10}, "SM2_0", 0},
    {uartid::kRen, ControlKind::CheckBox, {56, 43, 44, 10}, "REN0", 0},
    {uartid::kTb8, ControlKind::CheckBox, {105, 43, 44, 10}, "TB8_0", 0},
    {uartid::kRb8, ControlKind::CheckBox, {154, 43, 44, 10}, "RB8_0", 0},
    {uartid::kTi, ControlKind::CheckBox, {7, 55, 44, 10}, "TI0", 0},
    {uartid::kRi, ControlKind::CheckBox, {56, 55, 44, 10}, "RI0", 0},
    {uartid::kSmod0, ControlKind::CheckBox, {105, 55, 44, 10}, "SMOD0", 0},
    {uartid::kRclk, ControlKind::CheckBox, {7, 67, 44, 10}, "RCLK", 0},
    {uartid::kTclk, ControlKind::CheckBox, {56, 67, 44, 10}, "TCLK", 0},
    {kNoId, ControlKind::Static, {7, 83, 80, 8}, "Transmit Baudrate:", 0},
    {uartid::kTransmitBaud, ControlKind::Static, {90, 83, 60, 8}, "", 0},
    {kNoId, ControlKind::Static, {7, 95, 80, 8}, "Receive Baudrate:", 0},
    {uartid::kReceiveBaud, ControlKind::Static, {90, 95, 60, 8}, "", 0},
};
constexpr DialogTemplate kUart0Template{108, "Serial Channel 0", 206, 110, kUart0Controls};

constexpr const char* kUart0ModeTexts[] = {"0: 8 Bit Shift Register", "1: 8 Bit var. Baudrate",
                                           "2: 9 Bit fix. Baudrate", "3: 9 Bit var. Baudrate"};

struct BitBox {
    int id;
    uint8_t sfr;
    uint8_t mask;
};
constexpr BitBox kUart0Boxes[] = {
    {uartid::kSm2, sfr::SCON0, scon::SM2},    {uartid::kRen, sfr::SCON0, scon::REN},
    {uartid::kTb8, sfr::SCON0, scon::TB8},    {uartid::kRb8, sfr::SCON0, scon::RB8},
    {uartid::kTi, sfr::SCON0, scon::TI},      {uartid::kRi, sfr::SCON0, scon::RI},
    {uartid::kSmod0, sfr::PCON, scon::SMOD0}, {uartid::kRclk, sfr::T2CON, t2::RCLK},
    {uartid::kTclk, sfr::T2CON, t2::TCLK},
};

}  // namespace

class CUart0 : public UnitDialog {
  public:
    explicit CUart0(DialogSlot& slot) : UnitDialog(kUart0Template, slot) {}

    void refresh() override {
        uint8_t sfrs[128] = {};
        readSfrs(0x80, sfrs, sizeof sfrs);
        auto at = [&sfrs](uint8_t address) { return sfrs[address - 0x80]; };
        const uint8_t scon0 = at(sfr::SCON0);
        if (scon0_.update(scon0)) {
            setText(uartid::kScon0, formatValue(scon0, EntryWidth::Bits8));
            setSelection(uartid::kMode, (scon0 & scon::MODE) >> 6);
        }
        if (sbuf0_.update(at(sfr::SBUF0)))
            setText(uartid::kSbuf0, formatValue(at(sfr::SBUF0), EntryWidth::Bits8));
        // Each box repaints when its own register changed.
        const uint32_t sources = scon0 | at(sfr::PCON) << 8 | at(sfr::T2CON) << 16;
        const uint32_t changed = boxes_.update(sources);
        for (const BitBox& box : kUart0Boxes) {
            const int shift = box.sfr == sfr::SCON0 ? 0 : box.sfr == sfr::PCON ? 8 : 16;
            if ((changed >> shift) & box.mask) setChecked(box.id, at(box.sfr) & box.mask);
        }
        const BaudRates rates = uart0BaudRates(sfrs, externalClockRate());
        setText(uartid::kTransmitBaud, std::to_string(rates.transmit));
        setText(uartid::kReceiveBaud, std::to_string(rates.receive));
    }

  protected:
    void setUp() override {
        for (const char* text : kUart0ModeTexts) addEntry(uartid::kMode, text);
        scon0_.prime(readSfrMemory(sfr::SCON0));
        sbuf0_.prime(readSfrMemory(sfr::SBUF0));
        boxes_.prime(readSfrMemory(sfr::SCON0) | readSfrMemory(sfr::PCON) << 8 |
                     readSfrMemory(sfr::T2CON) << 16);
    }

    void onFocusLost(int id) override {
        const uint8_t target = id == uartid::kScon0   ? sfr::SCON0
                               : id == uartid::kSbuf0 ? sfr::SBUF0
                                                      : 0;
        if (target != 0 && byteField(*this, id, target)) updateWindows();
    }

    void onClick(int id) override {
        for (const BitBox& box : kUart0Boxes) {
            if (box.id != id) continue;
            bitBox(box.sfr, box.mask, checked(id));
            updateWindows();
            return;
        }
    }

    void onSelectionChange(int id) override {
        const int index = selection(id);
        if (id != uartid::kMode || index < 0) return;
        const uint8_t scon0 = readSfrMemory(sfr::SCON0);
        writeSfrMemory(sfr::SCON0, static_cast<uint8_t>((scon0 & ~scon::MODE) | (index << 6)));
        updateWindows();
    }

  private:
    Shown scon0_, sbuf0_, boxes_;
};

DialogSlot uart0Dialog = dialogSlot<uart0Dialog, CUart0>();

}  // namespace tlv51
