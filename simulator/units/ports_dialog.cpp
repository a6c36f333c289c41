#include "simulator/units/ports_dialog.h"

#include <cstddef>

#include "platform/ui/dialog.h"
#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/units/ports.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;

constexpr const char* kGroupNames[kPortCount] = {"Port 0", "Port 1", "Port 2", "Port 3"};
constexpr const char* kLatchLabels[kPortCount] = {"P0:", "P1:", "P2:", "P3:"};
constexpr const char* kBitsLabel = "7          Bits          0 ";
constexpr int kControlsPerPort = 7 + 16;
constexpr int kGroupWidth = 124, kGroupHeight = 70;

// Port n sits in column n % 2, row n / 2.
struct PortControls {
    ControlTemplate c[kPortCount * kControlsPerPort];
};
constexpr PortControls portControls() {
    PortControls t{};
    int k = 0;
    for (int port = 0; port < kPortCount; ++port) {
        const int x = 7 + (port % 2) * (kGroupWidth + 6);
        const int y = 7 + (port / 2) * (kGroupHeight + 6);
        const portsid::PortIds& id = portsid::kPorts[port];
        t.c[k++] = {
            kNoId, ControlKind::GroupBox, {x, y, kGroupWidth, kGroupHeight}, kGroupNames[port], 0};
        t.c[k++] = {kNoId, ControlKind::Static, {x + 6, y + 14, 16, 8}, kLatchLabels[port], 0};
        t.c[k++] = {id.latch, ControlKind::Edit, {x + 24, y + 12, 32, 12}, "", 0};
        t.c[k++] = {kNoId, ControlKind::Static, {x + 62, y + 14, 20, 8}, "Pins:", 0};
        t.c[k++] = {id.pins, ControlKind::Edit, {x + 84, y + 12, 32, 12}, "", 0};
        t.c[k++] = {kNoId, ControlKind::Static, {x + 6, y + 28, 110, 8}, kBitsLabel, 0};
        t.c[k++] = {kNoId, ControlKind::Static, {x + 6, y + 50, 110, 8}, kBitsLabel, 0};
        for (int bit = 7; bit >= 0; --bit) {
            const int bx = x + 6 + (7 - bit) * 13;
            t.c[k++] = {
                portsid::latchBox(port, bit), ControlKind::CheckBox, {bx, y + 38, 10, 10}, "", 0};
            t.c[k++] = {
                portsid::pinBox(port, bit), ControlKind::CheckBox, {bx, y + 58, 10, 10}, "", 0};
        }
    }
    return t;
}
constexpr PortControls kPortControls = portControls();
constexpr DialogTemplate kPortsTemplate{119, "Parallel Ports", 2 * kGroupWidth + 20,
                                        2 * kGroupHeight + 20, kPortControls.c};

}  // namespace

class CPorts : public UnitDialog {
  public:
    explicit CPorts(DialogSlot& slot) : UnitDialog(kPortsTemplate, slot) {}

    void refresh() override {
        for (int port = 0; port < kPortCount; ++port) {
            const portsid::PortIds& id = portsid::kPorts[port];
            const uint8_t latch = readSfrMemory(kPortLatches[port]);
            const uint8_t pins = static_cast<uint8_t>(readVtr(kPortPins[port]));
            portsState.pins[port] = pins;
            if (latch_[port].update(latch)) {
                setText(id.latch, formatValue(latch, EntryWidth::Bits8));
                for (int bit = 0; bit < 8; ++bit)
                    setChecked(portsid::latchBox(port, bit), latch & (1u << bit));
            }
            const uint32_t changed = pins_[port].update(pins);
            if (changed != 0) setText(id.pins, formatValue(pins, EntryWidth::Bits8));
            for (int bit = 0; bit < 8; ++bit)
                if (changed & (1u << bit))
                    setChecked(portsid::pinBox(port, bit), pins & (1u << bit));
        }
    }

  protected:
    void setUp() override {
        const bool enabled = !displayOnly();
        for (int port = 0; port < kPortCount; ++port) {
            setEnabled(portsid::kPorts[port].pins, enabled);
            for (int bit = 0; bit < 8; ++bit) setEnabled(portsid::pinBox(port, bit), enabled);
            latch_[port].prime(readSfrMemory(kPortLatches[port]));
            pins_[port].prime(readVtr(kPortPins[port]));
        }
    }

    void onFocusLost(int id) override {
        for (int port = 0; port < kPortCount; ++port) {
            if (id == portsid::kPorts[port].latch) return latchLeft(port);
            if (id == portsid::kPorts[port].pins) return pinsLeft(port);
        }
    }

    void onClick(int id) override {
        for (int port = 0; port < kPortCount; ++port)
            for (int bit = 0; bit < 8; ++bit) {
                if (id == portsid::latchBox(port, bit)) return latchBoxClicked(port, bit);
                if (id == portsid::pinBox(port, bit)) return pinBoxClicked(port, bit);
            }
    }

  private:
    void latchLeft(int port) {
        if (!byteField(*this, portsid::kPorts[port].latch, kPortLatches[port])) return;
        uint8_t& pins = portsState.pins[port];
        pins &= readSfrMemory(kPortLatches[port]);
        if (!displayOnly()) writePortPins(port, pins);
        updateWindows();
    }

    void pinsLeft(int port) {
        const uint8_t old = static_cast<uint8_t>(readVtr(kPortPins[port]));
        uint32_t entered = 0;
        if (!takeEntry(*this, portsid::kPorts[port].pins, EntryWidth::Bits8, old, entered)) return;
        portsState.pins[port] = static_cast<uint8_t>(entered);
        writePortPins(port, static_cast<uint8_t>(entered & readSfrMemory(kPortLatches[port])));
        // Warns only; the masked value stands.
        (void)outputPinGuard(kPortLatches[port], static_cast<uint8_t>(old ^ entered));
        updateWindows();
    }

    void latchBoxClicked(int port, int bit) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        const bool on = checked(portsid::latchBox(port, bit));
        bitBox(kPortLatches[port], mask, on);
        if (!on && !displayOnly())
            writePortPins(port, static_cast<uint8_t>(readVtr(kPortPins[port]) & ~mask));
        updateWindows();
    }

    void pinBoxClicked(int port, int bit) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        if (!outputPinGuard(kPortLatches[port], mask)) {
            pins_[port].last ^= mask;  // the next refresh redraws the refused box
            return;
        }
        const uint32_t pins = readVtr(kPortPins[port]);
        const bool on = checked(portsid::pinBox(port, bit));
        writePortPins(port, static_cast<uint8_t>(on ? pins | mask : pins & ~mask));
        updateWindows();
    }

    Shown latch_[kPortCount], pins_[kPortCount];
};

DialogSlot portsDialog = dialogSlot<portsDialog, CPorts>();

}  // namespace tlv51
