// The program the process tests start. "args OUT ..." writes its argv, each
// entry ended by a NUL, to OUT. "instance PROGRAM OUT" starts as vendrik
// does and writes "first", or "running" and the running instance's window.
#include <cstring>
#include <fstream>
#include <string>

#include "updater/single_instance.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
        return out ? 0 : 2;
    }
    if (argc == 4 && std::strcmp(argv[1], "instance") == 0) {
        vendrik::SingleInstance instance;
        std::ofstream out(argv[3]);
        switch (instance.start(argv[2], 0x5678)) {
            case vendrik::SingleInstance::Start::First:
                out << "first";
                return 0;
            case vendrik::SingleInstance::Start::AlreadyRunning:
                out << "running " << instance.runningWindow();
                return 0;
            case vendrik::SingleInstance::Start::Failed:
                out << "failed: " << instance.error();
                return 3;
        }
    }
    return 1;
}
