#pragma once
// Session lifecycle: start, reset, stop sequence, end, reconfigure, the
// extension menu and the host's configuration calls.

#include <cstdint>

#include "interfaces/agdi.h"

namespace telvora {

// AG_Init code 0x0100: true on success (the link is closed on failure).
bool startSession();
// AG_Init code 0x040D and the reset step of a start.
void resetTarget();
// Frees the caches, leaves the CPU running when asked, releases the probe,
// closes the link, frees the maps, writes the configuration file.
void stopSequence();
// AG_Init code 0x040C.
void endSession();
// "Target Settings" menu entry.
void reconfigure();

// Extension menu handed to the host (code 0x0307); entry 3 only with trace.
AgdiMenuEntry* menuTable();
void dialogUpdate();  // code 0x0308: walks the table, nothing to update

// The "no_opcode", "no_pc", "one_pc" words of the host's target text.
struct TargetWords {
    bool noOpcode = false;
    bool noPc = false;
    bool onePc = false;
};
TargetWords parseTargetWords(const char* text);
TargetWords& targetWords();  // as read at the last start

// Characters 3 to 7 of the device name are "80390".
bool deviceIsFlat(const char* deviceName);

// Setup dialogs (DllUv3Cap codes 1 and 110, the "Target Settings" entry):
// true when closed with OK.
bool runTargetSetupDialog();
bool runFlashSetupDialog();

// Project folder as last handed over by the host ("" when none).
const char* projectFolder();
void setProjectFolder(const char* folder);

}  // namespace telvora
