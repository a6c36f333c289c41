// vendrik: writes new firmware into a TARN probe.
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "updater/vendrik.h"

namespace {

std::string programPath(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    return std::string(path, static_cast<size_t>(n));
}

}  // namespace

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
    return vendrik::runVendrik(options, programPath(argv[0]), std::cin, std::cout, std::cerr);
}
