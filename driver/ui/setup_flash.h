#pragma once
// The flash download setup dialog: which download functions run, and the
// flash controller's parameters. Check boxes and lists take effect at OK;
// the edits check their text when they lose the focus.

#include "platform/ui/dialog.h"

namespace telvora {

class CSetupFlashTelvora : public platform::ui::Dialog {
  public:
    CSetupFlashTelvora();

  protected:
    void onInit() override;
    void onClick(int id) override;
    void onFocusLost(int id) override;

  private:
    void applyEnableRules();
    void applyLoadRules();
    void accept();
};

// Runs the dialog; true when it ends with OK.
bool runFlashSetup();

}  // namespace telvora
