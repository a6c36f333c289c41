#pragma once
// Command-line options of tarn-emu, parsed into a probe configuration.

#include <string>
#include <vector>

#include "emulator/probe_config.h"

namespace emulator {

struct DaemonOptions {
    ProbeConfig probe;
    std::string folder = "tarn0";
    bool verbose = false;
    bool noPeripherals = false;  // else probe.peripheralLibrary, or the host's default
    std::string uartOut;         // what UART 0 sends goes here (file or FIFO)
    std::string uartIn;          // UART 0 receives what comes from here
    bool help = false;
};

// false with a one-line message on a bad option or value.
bool parseDaemonOptions(const std::vector<std::string>& args, DaemonOptions& out,
                        std::string& error);

// The --help text; folder: where the device folders live on this machine.
std::string daemonUsage(const std::string& program, const std::string& folder);

}  // namespace emulator
