#pragma once
// The IO voltage dialog: asked at connect time (question mode) or opened by
// "Advance" of the target setup dialog (settings mode).

#include <cstdint>

#include "driver/ui/dialog_templates.h"
#include "platform/ui/dialog.h"

namespace telvora {

// Voltage answer codes: 2 = 3.3 V, 3 = 2.5 V, 4 = 1.8 V, 5 = 1.5 V.
constexpr uint8_t VOLTAGE_CODE_FIRST = 2;
constexpr uint8_t VOLTAGE_CODE_LAST = 5;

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
