// tlvsim: the console debugger's name for its simulator target
// (tlvdbg --simulator, with the serial output shown as it comes).

#include "hosts/debugger/console.h"
#include "kit_version.h"

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "tlvsim")) return 0;
    return tlvdbg::runConsole(argc, argv, tlvdbg::ProgramName::Tlvsim);
}
