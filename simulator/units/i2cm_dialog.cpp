#include "simulator/units/i2cm_dialog.h"

#include <iterator>
#include <string>

#include "platform/ui/dialog.h"
#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/units/i2cm.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;
using platform::ui::kStyleDisabled;
using namespace i2cmid;

constexpr ControlTemplate kI2cmControls[] = {
    {kNoId, ControlKind::GroupBox, {7, 7, 100, 84}, "Control", 0},
    {kNoId, ControlKind::Static, {12, 19, 40, 8}, "I2CMCR:", 0},
    {kControl, ControlKind::Edit, {60, 17, 34, 12}, "", 0},
    {kRun, ControlKind::CheckBox, {12, 33, 60, 10}, "RUN:", 0},
    {kStart, ControlKind::CheckBox, {12, 44, 60, 10}, "START:", 0},
    {i2cmid::kStop, ControlKind::CheckBox, {12, 55, 60, 10}, "STOP:", 0},
    {kAck, ControlKind::CheckBox, {12, 66, 60, 10}, "ACK:", 0},
    {kHs, ControlKind::CheckBox, {12, 77, 60, 10}, "HS:", 0},
    {kNoId, ControlKind::GroupBox, {112, 7, 100, 106}, "Status", 0},
    {kNoId, ControlKind::Static, {117, 19, 40, 8}, "I2CMSR:", 0},
    {kStatus, ControlKind::Edit, {165, 17, 34, 12}, "", 0},
    {kBusy, ControlKind::CheckBox, {117, 33, 80, 10}, "BUSY:", 0},
    {kBusy + 1, ControlKind::CheckBox, {117, 44, 80, 10}, "ERROR:", 0},
    {kBusy + 2, ControlKind::CheckBox, {117, 55, 80, 10}, "ADDR_ACK:", 0},
    {kBusy + 3, ControlKind::CheckBox, {117, 66, 80, 10}, "DATA_ACK:", 0},
    {kBusy + 4, ControlKind::CheckBox, {117, 77, 80, 10}, "ARB_LOST:", 0},
    {kBusy + 5, ControlKind::CheckBox, {117, 88, 80, 10}, "IDLE:", 0},
    {kBusy + 6, ControlKind::CheckBox, {117, 99, 80, 10}, "BUS_BUSY:", 0},
    {kNoId, ControlKind::GroupBox, {217, 7, 110, 70}, "Timer period", 0},
    {kNoId, ControlKind::Static, {222, 19, 40, 8}, "I2CMTP:", 0},
    {kTimerPeriod, ControlKind::Edit, {270, 17, 34, 12}, "", 0},
    {kSpeedMode, ControlKind::CheckBox, {222, 33, 60, 10}, "S,F/H:", 0},
    {kNoId, ControlKind::Static, {222, 47, 44, 8}, "PERIOD:", 0},
    {kPeriod, ControlKind::Edit, {270, 45, 52, 12}, "", kStyleDisabled},
    {kNoId, ControlKind::Static, {222, 61, 44, 8}, "FREQUENCY:", 0},
    {kFrequency, ControlKind::Edit, {270, 59, 52, 12}, "", kStyleDisabled},
    {kNoId, ControlKind::GroupBox, {7, 95, 100, 40}, "Slave address", 0},
    {kNoId, ControlKind::Static, {12, 107, 40, 8}, "I2CMSA:", 0},
    {kSlaveAddress, ControlKind::Edit, {60, 105, 34, 12}, "", 0},
    {kReceiveSend, ControlKind::CheckBox, {12, 121, 40, 10}, "R/S", 0},
    {kNoId, ControlKind::GroupBox, {112, 117, 100, 26}, "Rec/Trn Buffer", 0},
    {kNoId, ControlKind::Static, {117, 129, 40, 8}, "I2CMBUF:", 0},
    {i2cmid::kBuffer, ControlKind::Edit, {165, 127, 34, 12}, "", 0},
    {kNoId, ControlKind::GroupBox, {217, 81, 110, 100}, "Core configuration", 0},
    {kNoId, ControlKind::Static, {222, 93, 70, 8}, "SCL_LOW_PERIOD:", 0},
    {i2cm::kConfig[0].id, ControlKind::DropDownList, {295, 91, 28, 60}, "", 0},
    {kNoId, ControlKind::Static, {222, 107, 70, 8}, "SCL_HIGH_PERIOD:", 0},
    {i2cm::kConfig[1].id, ControlKind::DropDownList, {295, 105, 28, 60}, "", 0},
    {kNoId, ControlKind::Static, {222, 121, 70, 8}, "DATA_SETUP_TIME:", 0},
    {i2cm::kConfig[2].id, ControlKind::DropDownList, {295, 119, 28, 60}, "", 0},
    {kNoId, ControlKind::Static, {222, 135, 70, 8}, "START_SETUP_TIME:", 0},
    {i2cm::kConfig[3].id, ControlKind::DropDownList, {295, 133, 28, 60}, "", 0},
    {kNoId, ControlKind::Static, {222, 149, 70, 8}, "START_HOLD_TIME:", 0},
    {i2cm::kConfig[4].id, ControlKind::DropDownList, {295, 147, 28, 60}, "", 0},
    {kNoId, ControlKind::Static, {222, 163, 70, 8}, "STOP_SETUP_TIME:", 0},
    {i2cm::kConfig[5].id, ControlKind::DropDownList, {295, 161, 28, 60}, "", 0},
};
constexpr DialogTemplate kI2cmTemplate{117, "I2C Bus Controler - Master", 334, 188, kI2cmControls};

constexpr SfrBox kI2cmBoxes[] = {
    {kRun, sfr::I2CMCR, i2cm::RUN},
    {kStart, sfr::I2CMCR, i2cm::START},
    {i2cmid::kStop, sfr::I2CMCR, i2cm::STOP},
    {kAck, sfr::I2CMCR, i2cm::ACK},
    {kHs, sfr::I2CMCR, i2cm::HS},
    {kBusy, sfr::I2CMSR, 0x01},
    {kBusy + 1, sfr::I2CMSR, 0x02},
    {kBusy + 2, sfr::I2CMSR, 0x04},
    {kBusy + 3, sfr::I2CMSR, 0x08},
    {kBusy + 4, sfr::I2CMSR, 0x10},
    {kBusy + 5, sfr::I2CMSR, 0x20},
    {kBusy + 6, sfr::I2CMSR, 0x40},
    {kSpeedMode, sfr::I2CMTP, i2cm::kSpeedMode},
    {kReceiveSend, sfr::I2CMSA, i2cm::RS},
};
struct Field {
    int id;
    uint8_t sfr;
};
constexpr Field kFields[] = {{kControl, sfr::I2CMCR},
                             {kStatus, sfr::I2CMSR},
                             {kTimerPeriod, sfr::I2CMTP},
                             {kSlaveAddress, sfr::I2CMSA},
                             {i2cmid::kBuffer, sfr::I2CMBUF}};
// The registers the dialog shows, each redrawn when it changes.
constexpr uint8_t kShownSfrs[] = {sfr::I2CMSA, sfr::I2CMCR, sfr::I2CMBUF, sfr::I2CMTP};

}  // namespace

class CI2cm : public UnitDialog {
  public:
    explicit CI2cm(DialogSlot& slot) : UnitDialog(kI2cmTemplate, slot) {}

    void refresh() override {
        for (size_t i = 0; i < std::size(kShownSfrs); ++i) {
            const uint8_t where = kShownSfrs[i];
            const uint8_t value = readSfrMemory(where);
            if (!shown_[i].update(value)) continue;
            for (const Field& f : kFields)
                if (f.sfr == where) setText(f.id, formatValue(value, EntryWidth::Bits8));
            showBoxes(*this, kI2cmBoxes, where, value);
        }
        const int* config = i2cmState.config;
        const uint32_t period = i2cm::sclPeriod(readSfrMemory(sfr::I2CMTP), externalClockRate(),
                                                config[i2cm::kSclLow], config[i2cm::kSclHigh]);
        setText(kPeriod, i2cm::periodText(period));
        setText(kFrequency, i2cm::frequencyText(period));
    }

  protected:
    void setUp() override {
        for (int k = 0; k < i2cm::kConfigCount; ++k) {
            const i2cm::ConfigItem& item = i2cm::kConfig[k];
            for (int v = item.first; v <= item.last; ++v) addEntry(item.id, std::to_string(v));
            setSelection(item.id, item.initial - item.first);
            i2cmState.config[k] = item.initial;
        }
        writeSfr(sfr::I2CMTP, i2cm::kOpeningPeriod, i2cm::kOpeningMask);
        for (size_t i = 0; i < std::size(kShownSfrs); ++i)
            shown_[i].prime(readSfrMemory(kShownSfrs[i]));
    }

    void onFocusLost(int id) override {
        for (const Field& f : kFields)
            if (f.id == id && byteField(*this, id, f.sfr)) notifyRegister(f.sfr);
    }

    void onClick(int id) override {
        if (const SfrBox* box = findBox(kI2cmBoxes, id)) {
            bitBox(box->sfr, box->mask, checked(id));
            notifyRegister(box->sfr);
        }
    }

    void onSelectionChange(int id) override {
        for (int k = 0; k < i2cm::kConfigCount; ++k) {
            const i2cm::ConfigItem& item = i2cm::kConfig[k];
            if (item.id != id || selection(id) < 0) continue;
            i2cmState.config[k] = item.first + selection(id);
            if (k == i2cm::kSclLow || k == i2cm::kSclHigh) updateWindows();
        }
    }

  private:
    Shown shown_[std::size(kShownSfrs)];
};

DialogSlot i2cmDialog = dialogSlot<i2cmDialog, CI2cm>();

}  // namespace tlv51
