// tlvdbg: the console debugger, on the simulator or on a probe through the
// TELVORA driver (see console.h).

#include "hosts/debugger/console.h"
#include "kit_version.h"

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "tlvdbg")) return 0;
    return tlvdbg::runConsole(argc, argv, tlvdbg::ProgramName::Tlvdbg);
}
