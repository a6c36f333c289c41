#pragma once
// The IO voltage dialog: asked at connect time (question mode) or opened by
// "Advance" of the target setup dialog (settings mode).

#include <cstdint>

#include "platform/ui/dialog.h"

namespace telvora {

// Voltage answer codes: 2 = 3.3 V, 3 = 2.5 V, 4 = 1.8 V, 5 = 1.5 V.
constexpr uint8_t VOLTAGE_CODE_FIRST = 2;
constexpr uint8_t VOLTAGE_CODE_LAST = 5;

enum : int {
    IDC_VOLTAGE_33 = 5094,
    IDC_VOLTAGE_25 = 5095,
    IDC_VOLTAGE_18 = 5096,
    IDC_VOLTAGE_15 = 5097,
    IDC_VOLTAGE_DONT_ASK = 5082,
    IDC_VOLTAGE_NOTE = 5102,
};

inline constexpr platform::ui::ControlTemplate VOLTAGE_CONTROLS[] = {
    {platform::ui::kNoId, platform::ui::ControlKind::GroupBox, {7, 3, 210, 53}, "", 0},
    {IDC_VOLTAGE_33, platform::ui::ControlKind::Radio, {84, 10, 80, 10}, "3.3 V IO Voltage", 0},
    {IDC_VOLTAGE_25, platform::ui::ControlKind::Radio, {84, 21, 80, 10}, "2.5 V IO Voltage", 0},
    {IDC_VOLTAGE_18, platform::ui::ControlKind::Radio, {84, 32, 80, 10}, "1.8 V IO Voltage", 0},
    {IDC_VOLTAGE_15, platform::ui::ControlKind::Radio, {84, 43, 80, 10}, "1.5 V IO Voltage", 0},
    {IDC_VOLTAGE_DONT_ASK,
     platform::ui::ControlKind::CheckBox,
     {7, 58, 210, 10},
     "Don't ask again - always use selected value in this project. ",
     0},
    {IDC_VOLTAGE_NOTE,
     platform::ui::ControlKind::Static,
     {15, 59, 196, 18},
     "If you don't want be asked again, set Voltage options in Debug settings.",
     platform::ui::kStyleHidden | platform::ui::kStyleCentred},
    {platform::ui::kIdOk,
     platform::ui::ControlKind::PushButton,
     {90, 79, 50, 14},
     "OK",
     platform::ui::kStyleDefault},
};

inline constexpr platform::ui::DialogTemplate VOLTAGE_DIALOG{5009, "Choose TARN2 IO voltage", 225,
                                                             98, VOLTAGE_CONTROLS};

class CVoltageForm : public platform::ui::Dialog {
  public:
    // answerCell holds the code to preselect and receives the choice.
    explicit CVoltageForm(uint8_t* answerCell);

  protected:
    void onInit() override;
    void onClick(int id) override;
    void onOk() override;

  private:
    uint8_t* answer_;
};

// Question mode at connect time: returns the chosen code (2 to 5).
uint8_t askIoVoltage(uint8_t preselectCode);
// Settings mode ("Advance"): sets the driver-wide flag, runs the dialog and
// takes the -VV level from the answer.
void runIoVoltageSettings();

// Driver-wide dialog state, back to the state at load (tests).
void resetVoltageFormState();

}  // namespace telvora
