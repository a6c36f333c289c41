#include "simulator/units/spi_dialog.h"

#include <string>

#include "platform/ui/dialog.h"
#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/units/spi.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;
using platform::ui::kStyleDisabled;
using namespace spiid;

constexpr ControlTemplate kSpiControls[] = {
    {kNoId, ControlKind::Static, {7, 9, 30, 8}, "SPCR:", 0},
    {kSpcr, ControlKind::Edit, {40, 7, 34, 12}, "", 0},
    {kSpie, ControlKind::CheckBox, {7, 23, 110, 10}, "SPIE (Interrupt Enable)", 0},
    {kSpe, ControlKind::CheckBox, {7, 35, 110, 10}, "SPE (Enable)", 0},
    {kMstr, ControlKind::CheckBox, {7, 47, 110, 10}, "MSTR (Master)", 0},
    {kCpol, ControlKind::CheckBox, {7, 59, 110, 10}, "CPOL (Clock Polarity)", 0},
    {kCpha, ControlKind::CheckBox, {7, 71, 110, 10}, "CPHA (Clock Phase)", 0},
    {kNoId, ControlKind::Static, {7, 87, 40, 8}, "Clock Rate:", 0},
    {kClockRate, ControlKind::DropDownList, {50, 85, 70, 80}, "", 0},
    {kNoId, ControlKind::Static, {7, 103, 70, 8}, "SPI Master Clock:", 0},
    {kMasterClock, ControlKind::Edit, {80, 101, 50, 12}, "", kStyleDisabled},
    {kNoId, ControlKind::Static, {130, 9, 30, 8}, "SPSR:", 0},
    {kSpsr, ControlKind::Edit, {162, 7, 34, 12}, "", kStyleDisabled},
    {kSpif, ControlKind::CheckBox, {130, 23, 100, 10}, "SPIF (Data Transfer)", 0},
    {kWcol, ControlKind::CheckBox, {130, 35, 100, 10}, "WCOL (Write Collision)", 0},
    {kModf, ControlKind::CheckBox, {130, 47, 100, 10}, "MODF (Mode Fault)", 0},
    {kNoId, ControlKind::Static, {130, 63, 30, 8}, "SPDR:", 0},
    {kSpdr, ControlKind::Edit, {162, 61, 34, 12}, "", 0},
    {kNoId, ControlKind::Static, {130, 79, 30, 8}, "SSCR:", 0},
    {kSscr, ControlKind::Edit, {162, 77, 34, 12}, "", 0},
    {kNoId, ControlKind::GroupBox, {130, 91, 110, 22}, "SSxO Pins", 0},
    {kSs0 + 7, ControlKind::CheckBox, {134, 101, 12, 10}, "", 0},
    {kSs0 + 6, ControlKind::CheckBox, {147, 101, 12, 10}, "", 0},
    {kSs0 + 5, ControlKind::CheckBox, {160, 101, 12, 10}, "", 0},
    {kSs0 + 4, ControlKind::CheckBox, {173, 101, 12, 10}, "", 0},
    {kSs0 + 3, ControlKind::CheckBox, {186, 101, 12, 10}, "", 0},
    {kSs0 + 2, ControlKind::CheckBox, {199, 101, 12, 10}, "", 0},
    {kSs0 + 1, ControlKind::CheckBox, {212, 101, 12, 10}, "", 0},
    {kSs0 + 0, ControlKind::CheckBox, {225, 101, 12, 10}, "", 0},
    {kSsPin, ControlKind::CheckBox, {7, 119, 50, 10}, "SS Pin", 0},
};
constexpr DialogTemplate kSpiTemplate{116, "Serial Peripheral Interface", 247, 136, kSpiControls};

constexpr SfrBox kSpcrBoxes[] = {{kSpie, sfr::SPCR, spi::SPIE},
                                 {kSpe, sfr::SPCR, spi::SPE},
                                 {kMstr, sfr::SPCR, spi::MSTR},
                                 {kCpol, sfr::SPCR, spi::CPOL},
                                 {kCpha, sfr::SPCR, spi::CPHA}};
constexpr SfrBox kSpsrBoxes[] = {
    {kSpif, sfr::SPSR, spi::SPIF}, {kWcol, sfr::SPSR, spi::WCOL}, {kModf, sfr::SPSR, spi::MODF}};

}  // namespace

class CSpi : public UnitDialog {
  public:
    explicit CSpi(DialogSlot& slot) : UnitDialog(kSpiTemplate, slot) {}

    void refresh() override {
        uint8_t sfrs[128] = {};
        readSfrs(0x80, sfrs, sizeof sfrs);
        auto at = [&sfrs](uint8_t address) { return sfrs[address - 0x80]; };
        const uint8_t spcr = at(sfr::SPCR), spsr = at(sfr::SPSR);
        const uint32_t port = readVtr(Vtr::PORT_SPI);
        if (uint32_t changed = spcr_.update(spcr)) {
            setText(kSpcr, formatValue(spcr, EntryWidth::Bits8));
            for (const SfrBox& box : kSpcrBoxes)
                if (changed & box.mask) setChecked(box.id, spcr & box.mask);
            if (changed & spi::kRateMask) setSelection(kClockRate, spi::rateIndex(spcr));
        }
        if (uint32_t changed = spsr_.update(spsr)) {
            setText(kSpsr, formatValue(spsr, EntryWidth::Bits8));
            for (const SfrBox& box : kSpsrBoxes)
                if (changed & box.mask) setChecked(box.id, spsr & box.mask);
        }
        if (spdr_.update(at(sfr::SPDR)))
            setText(kSpdr, formatValue(at(sfr::SPDR), EntryWidth::Bits8));
        if (uint32_t changed = sscr_.update(at(sfr::SSCR))) {
            setText(kSscr, formatValue(at(sfr::SSCR), EntryWidth::Bits8));
            for (int bit = 0; bit < 8; ++bit)
                if (changed & (1u << bit)) setChecked(kSs0 + bit, at(sfr::SSCR) & (1u << bit));
        }
        if (ssPin_.update(port & spi::kSsPin)) setChecked(kSsPin, port & spi::kSsPin);
        setText(kMasterClock,
                std::to_string(spi::masterClock(externalClockRate(), spi::rateIndex(spcr))));
    }

  protected:
    void setUp() override {
        for (const char* text : spi::kRateTexts) addEntry(kClockRate, text);
        if (displayOnly()) setEnabled(kSsPin, false);
        spcr_.prime(readSfrMemory(sfr::SPCR));
        spsr_.prime(readSfrMemory(sfr::SPSR));
        spdr_.prime(readSfrMemory(sfr::SPDR));
        sscr_.prime(readSfrMemory(sfr::SSCR));
        ssPin_.prime(readVtr(Vtr::PORT_SPI) & spi::kSsPin);
    }

    void onFocusLost(int id) override {
        const uint8_t where = id == kSpcr   ? sfr::SPCR
                              : id == kSpdr ? sfr::SPDR
                              : id == kSscr ? sfr::SSCR
                                            : 0;
        if (where != 0 && byteField(*this, id, where)) notifyRegister(where);
    }

    void onClick(int id) override {
        const bool on = checked(id);
        if (const SfrBox* box = findBox(kSpcrBoxes, id)) {
            bitBox(box->sfr, box->mask, on);
            notifyRegister(box->sfr);
            return;
        }
        if (id == kSsPin) {
            vtrBitBox(Vtr::PORT_SPI, spi::kSsPin, on);
            updateWindows();
            return;
        }
        // The status and slave-select boxes only show state.
        setChecked(id, !on);
    }

    void onSelectionChange(int id) override {
        const int index = selection(id);
        if (id != kClockRate || index < 0) return;
        writeSfr(sfr::SPCR, spi::rateBits(index), spi::kRateMask);
        notifyRegister(sfr::SPCR);
    }

  private:
    Shown spcr_, spsr_, spdr_, sscr_, ssPin_;
};

DialogSlot spiDialog = dialogSlot<spiDialog, CSpi>();

}  // namespace tlv51
