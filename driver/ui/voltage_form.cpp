#include "driver/ui/voltage_form.h"

#include "driver/session/state.h"

namespace telvora {

namespace ui = platform::ui;

namespace {
// Radios in code order: code 2 is the first.
constexpr int VOLTAGE_RADIOS[] = {IDC_VOLTAGE_33, IDC_VOLTAGE_25, IDC_VOLTAGE_18, IDC_VOLTAGE_15};

bool gSettingsMode = false;
bool gDontAskState = false;
}  // namespace

CVoltageForm::CVoltageForm(uint8_t* answerCell) : Dialog(VOLTAGE_DIALOG), answer_(answerCell) {}

void CVoltageForm::onInit() {
    int code;
    if (gSettingsMode) {
        setVisible(IDC_VOLTAGE_DONT_ASK, true);
        setVisible(IDC_VOLTAGE_NOTE, false);
        gDontAskState = settings().voltageDontAsk != 0;
        setChecked(IDC_VOLTAGE_DONT_ASK, gDontAskState);
        code = settings().voltageLevel + 1;
    } else {
        setVisible(IDC_VOLTAGE_DONT_ASK, false);
        setChecked(IDC_VOLTAGE_DONT_ASK, false);
        setVisible(IDC_VOLTAGE_NOTE, true);
        code = *answer_ & 0x0F;
    }
    if (code >= VOLTAGE_CODE_FIRST && code <= VOLTAGE_CODE_LAST)
        setChecked(VOLTAGE_RADIOS[code - VOLTAGE_CODE_FIRST], true);
}

void CVoltageForm::onClick(int id) {
    if (id == IDC_VOLTAGE_DONT_ASK) gDontAskState = checked(IDC_VOLTAGE_DONT_ASK);
}

void CVoltageForm::onOk() {
    settings().voltageDontAsk = gDontAskState ? 1 : 0;
    uint8_t code = VOLTAGE_CODE_LAST;
    for (int i = 0; i < 3; ++i) {
        if (checked(VOLTAGE_RADIOS[i])) {
            code = static_cast<uint8_t>(VOLTAGE_CODE_FIRST + i);
            break;
        }
    }
    *answer_ = code;
    endDialog(ui::kIdOk);
}

uint8_t askIoVoltage(uint8_t preselectCode) {
    uint8_t answer = preselectCode;
    CVoltageForm form(&answer);
    form.doModal();
    // A dialog closed without OK leaves the preselected code.
    return (answer >= VOLTAGE_CODE_FIRST && answer <= VOLTAGE_CODE_LAST) ? answer
                                                                         : VOLTAGE_CODE_LAST;
}

void runIoVoltageSettings() {
    gSettingsMode = true;
    uint8_t answer = static_cast<uint8_t>(settings().voltageLevel + 1);
    CVoltageForm form(&answer);
    form.doModal();
    const int code = answer & 0x0F;
    if (code >= VOLTAGE_CODE_FIRST && code <= VOLTAGE_CODE_LAST) settings().voltageLevel = code - 1;
}

void resetVoltageFormState() {
    gSettingsMode = false;
    gDontAskState = false;
}

}  // namespace telvora
