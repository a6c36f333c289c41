// vendrik: writes new firmware into a TARN probe.
#include <iostream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "updater/vendrik.h"

int main(int argc, char** argv) {
    const vendrik::Options options =
        vendrik::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::cout << vendrik::kHelp;
        return vendrik::kExitOk;
    }
    if (!options.error.empty()) {
        std::cerr << "vendrik: " << options.error << "\n";
        return vendrik::kExitUsage;
    }
    return vendrik::runVendrik(options, platform::console::programPath(), std::cin, std::cout,
                               std::cerr);
}
