#pragma once
// The vendrik program: its command line, the single-instance check, and the
// terminal front-end that shows the window (label, progress bar, the buttons
// as keys) and the message boxes.

#include <iosfwd>
#include <string>
#include <vector>

namespace vendrik {

enum ExitCode {
    kExitOk = 0,                  // updated, already up to date, or closed without an update
    kExitCommunicationError = 1,  // the update failed talking to the probe (or several attached)
    kExitUsage = 2,
    kExitAlreadyRunning = 3,
    kExitNoProbe = 4,
    kExitSectionError = 5,  // the single-instance section could not be made
};

struct Options {
    bool help = false;
    bool batch = false;
    bool load = false;
    bool virtualClock = false;
    std::string emulatedProbe;  // firmware of a probe embedded in vendrik; "" for a real one
    std::string error;          // not empty: bad usage
};

extern const char kHelp[];

Options parseOptions(const std::vector<std::string>& args);

// Runs the window until Close (or the end of input); the exit code.
int runVendrik(const Options& options, const std::string& programPath, std::istream& in,
               std::ostream& out, std::ostream& err);

}  // namespace vendrik
