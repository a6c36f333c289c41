#include "simulator/units/i2cs_dialog.h"

#include "platform/ui/dialog.h"
#include "simulator/core/host.h"
#include "simulator/units/i2cs.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;
using namespace i2csid;

constexpr ControlTemplate kI2csControls[] = {
    {kNoId, ControlKind::GroupBox, {7, 7, 80, 26}, "Control", 0},
    {kDa, ControlKind::CheckBox, {12, 18, 40, 10}, "DA:", 0},
    {kNoId, ControlKind::GroupBox, {92, 7, 80, 38}, "Status", 0},
    {kTreq, ControlKind::CheckBox, {97, 18, 50, 10}, "TREQ:", 0},
    {kRreq, ControlKind::CheckBox, {97, 30, 50, 10}, "RREQ:", 0},
    {kNoId, ControlKind::GroupBox, {7, 49, 80, 28}, "Own Address", 0},
    {kNoId, ControlKind::Static, {12, 61, 34, 8}, "I2CSADR:", 0},
    {kOwnAddress, ControlKind::Edit, {48, 59, 34, 12}, "", 0},
    {kNoId, ControlKind::GroupBox, {92, 49, 80, 28}, "Rec/Trn Buffer", 0},
    {kNoId, ControlKind::Static, {97, 61, 34, 8}, "I2CSBUF:", 0},
    {i2csid::kBuffer, ControlKind::Edit, {133, 59, 34, 12}, "", 0},
};
constexpr DialogTemplate kI2csTemplate{118, "I2C Bus Controller - Slave", 179, 84, kI2csControls};

constexpr SfrBox kI2csBoxes[] = {{kDa, sfr::I2CSCR, i2cs::DA},
                                 {kTreq, sfr::I2CSSR, i2cs::TREQ},
                                 {kRreq, sfr::I2CSSR, i2cs::RREQ}};

}  // namespace

class CI2cs : public UnitDialog {
  public:
    explicit CI2cs(DialogSlot& slot) : UnitDialog(kI2csTemplate, slot) {}

    void refresh() override {
        const uint8_t address = readSfrMemory(sfr::I2CSADR);
        const uint8_t cell = readSfrMemory(sfr::I2CSCR);
        const uint8_t buffer = readSfrMemory(sfr::I2CSBUF);
        if (address_.update(address)) setText(kOwnAddress, formatValue(address, EntryWidth::Bits8));
        if (cell_.update(cell)) showBoxes(*this, kI2csBoxes, 0, cell);
        if (buffer_.update(buffer))
            setText(i2csid::kBuffer, formatValue(buffer, EntryWidth::Bits8));
    }

  protected:
    void setUp() override {
        address_.prime(readSfrMemory(sfr::I2CSADR));
        cell_.prime(readSfrMemory(sfr::I2CSCR));
        buffer_.prime(readSfrMemory(sfr::I2CSBUF));
    }

    void onFocusLost(int id) override {
        const uint8_t where = id == kOwnAddress       ? sfr::I2CSADR
                              : id == i2csid::kBuffer ? sfr::I2CSBUF
                                                      : 0;
        if (where != 0 && byteField(*this, id, where)) notifyRegister(where);
    }

    void onClick(int id) override {
        if (const SfrBox* box = findBox(kI2csBoxes, id)) {
            bitBox(box->sfr, box->mask, checked(id));
            notifyRegister(box->sfr);
        }
    }

  private:
    Shown address_, cell_, buffer_;
};

DialogSlot i2csDialog = dialogSlot<i2csDialog, CI2cs>();

}  // namespace tlv51
