#pragma once
// The target setup dialog: memory options, clock, hot attach, the IO
// voltage ("Advance") and the firmware updater launch. Every control edits
// the driver-wide option fields at once.

#include <string>

#include "platform/ui/dialog.h"

namespace telvora {

class CSetupTelvora : public platform::ui::Dialog {
  public:
    CSetupTelvora();

  protected:
    void onInit() override;
    void onClick(int id) override;
    void onFocusGained(int id) override;
    void onFocusLost(int id) override;

  private:
    void showHelp(int id);
    void showUploadChoice();
    void showExcludeRange();
};

// Runs the dialog; true when it ends with OK.
bool runTargetSetup();

// The firmware updater: the folder of the driver's own path (as the host
// handed it over) and the updater's file name.
std::string firmwareUpdaterPath();
// Starts the updater without waiting, or shows why it cannot.
void launchFirmwareUpdater();

// How the updater is started: its path is the program and its only
// argument zero. Tests replace it; nullptr restores platform::proc.
using ProgramStarter = bool (*)(const std::string& path, std::string* error);
void setProgramStarter(ProgramStarter starter);

}  // namespace telvora
