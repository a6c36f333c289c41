#include "simulator/units/pmu_dialog.h"

#include "platform/ui/dialog.h"
#include "simulator/core/host.h"
#include "simulator/units/pmu.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;
using namespace pmuid;

constexpr ControlTemplate kPmuControls[] = {
    {kNoId, ControlKind::GroupBox, {7, 7, 70, 50}, "Control", 0},
    {pmuid::kStop, ControlKind::CheckBox, {12, 18, 50, 10}, "STOP:", 0},
    {kPmm, ControlKind::CheckBox, {12, 30, 50, 10}, "PMM:", 0},
    {kSwb, ControlKind::CheckBox, {12, 42, 50, 10}, "SWB:", 0},
    {kNoId, ControlKind::GroupBox, {82, 7, 70, 86}, "Status register", 0},
    {kHip, ControlKind::CheckBox, {87, 18, 50, 10}, "HIP:", 0},
    {kLip, ControlKind::CheckBox, {87, 30, 50, 10}, "LIP:", 0},
    {kSpta0, ControlKind::CheckBox, {87, 42, 50, 10}, "SPTA0:", 0},
    {kSpra0, ControlKind::CheckBox, {87, 54, 50, 10}, "SPRA0:", 0},
    {kSpta1, ControlKind::CheckBox, {87, 66, 50, 10}, "SPTA1:", 0},
    {kSpra1, ControlKind::CheckBox, {87, 78, 50, 10}, "SPRA1:", 0},
};
constexpr DialogTemplate kPmuTemplate{115, "Power Management Unit", 159, 100, kPmuControls};

constexpr SfrBox kPconBoxes[] = {
    {kPmm, sfr::PCON, pmu::PMM}, {pmuid::kStop, sfr::PCON, pmu::STOP}, {kSwb, sfr::PCON, pmu::SWB}};
constexpr SfrBox kStatusBoxes[] = {
    {kSpra0, sfr::STATUS, pmu::SPRA0}, {kSpta0, sfr::STATUS, pmu::SPTA0},
    {kSpra1, sfr::STATUS, pmu::SPRA1}, {kSpta1, sfr::STATUS, pmu::SPTA1},
    {kLip, sfr::STATUS, pmu::LIP},     {kHip, sfr::STATUS, pmu::HIP}};

}  // namespace

class CPmu : public UnitDialog {
  public:
    explicit CPmu(DialogSlot& slot) : UnitDialog(kPmuTemplate, slot) {}

    void refresh() override {
        const uint8_t pcon = readSfrMemory(sfr::PCON) & (pmu::PMM | pmu::STOP | pmu::SWB);
        const uint8_t status = readSfrMemory(sfr::STATUS) & pmu::kShownMask;
        const uint32_t pconChanged = pcon_.update(pcon);
        const uint32_t statusChanged = status_.update(status);
        for (const SfrBox& b : kPconBoxes)
            if (pconChanged & b.mask) setChecked(b.id, pcon & b.mask);
        for (const SfrBox& b : kStatusBoxes)
            if (statusChanged & b.mask) setChecked(b.id, status & b.mask);
    }

  protected:
    void setUp() override {
        pcon_.prime(readSfrMemory(sfr::PCON) & (pmu::PMM | pmu::STOP | pmu::SWB));
        status_.prime(readSfrMemory(sfr::STATUS) & pmu::kShownMask);
    }

    void onClick(int id) override {
        if (const SfrBox* box = findBox(kPconBoxes, id)) {
            bitBox(box->sfr, box->mask, checked(id));
            updateWindows();
            return;
        }
        // The status register is read-only here: the click is undone.
        setChecked(id, !checked(id));
    }

  private:
    Shown pcon_, status_;
};

DialogSlot pmuDialog = dialogSlot<pmuDialog, CPmu>();

}  // namespace tlv51
