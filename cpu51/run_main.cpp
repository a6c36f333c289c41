// cpu51-run: runs an Intel HEX program on the bare core, with the serial port
// reduced to "each byte written to SBUF goes to standard output" and an
// optional pair of classic timers for programs that tick.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu51/bare_board.h"
#include "cpu51/core.h"
#include "cpu51/ihex.h"
#include "kit_version.h"

namespace {

constexpr const char* kProgram = "cpu51-run";
constexpr int kExitOk = 0;
constexpr int kExitNoFile = 1;
constexpr int kExitBadHex = 3;

constexpr const char* kUsage =
    "Usage: cpu51-run [options] FILE.ihx\n"
    "Runs an 8051 program from an Intel HEX file on the bare cpu51 core.\n"
    "Bytes the program writes to SBUF (0x99) go to standard output; TI is set at once.\n"
    "The run ends at an endless loop (a jump to itself), at a stop address or after\n"
    "the instruction limit.\n"
    "The 8052 interrupt sources are declared (external 0 and 1, timers 0, 1 and 2\n"
    "with vector 0x2B, serial), so flags the program sets raise their interrupts.\n"
    "Numbers take a 0x prefix for hexadecimal.\n"
    "\n"
    "Options:\n"
    "  --stop ADDR   stop before the instruction at ADDR runs (may be repeated)\n"
    "  --max N       stop after N instructions (default: no limit)\n"
    "  --count       print the executed instruction count and the stop reason\n"
    "                to standard error at the end\n"
    "  --input TEXT  bytes the serial port receives, the next once the program has\n"
    "                read SBUF and cleared RI\n"
    "  --timers      model timers 0 and 1 (modes 0-3, counting machine cycles)\n"
    "                that set their overflow flags\n"
    "  --wide        start in the 24-bit contiguous mode\n"
    "  --help        this text\n"
    "  --version     the kit's version (as the only argument)\n"
    "\n"
    "Exit codes: 0 ran, 1 file not readable, 2 bad usage, 3 malformed HEX.\n";

bool parseNumber(const char* text, uint64_t& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-') return false;
    out = v;
    return true;
}

const char* reasonText(cpu51::StopReason reason) {
    switch (reason) {
        case cpu51::StopReason::limit:
            return "instruction limit";
        case cpu51::StopReason::stopAddress:
            return "stop address";
        case cpu51::StopReason::endlessLoop:
            return "endless loop";
        case cpu51::StopReason::requested:
            return "stop requested";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "cpu51-run")) return 0;
    std::vector<uint32_t> stops;
    uint64_t maxInstructions = UINT64_MAX;
    bool printCount = false;
    bool timers = false;
    bool wide = false;
    std::string input;
    const char* path = nullptr;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc)
                std::exit(kit::usageError(kProgram, std::string(name) + " needs a value"));
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--stop") {
            const char* text = value("--stop");
            uint64_t a = 0;
            if (!parseNumber(text, a) || a >= cpu51::kSpaceSize)
                return kit::usageError(kProgram, std::string("bad address for --stop: ") + text);
            stops.push_back(static_cast<uint32_t>(a));
        } else if (arg == "--max") {
            const char* text = value("--max");
            if (!parseNumber(text, maxInstructions))
                return kit::usageError(kProgram, std::string("bad count for --max: ") + text);
        } else if (arg == "--count") {
            printCount = true;
        } else if (arg == "--timers") {
            timers = true;
        } else if (arg == "--wide") {
            wide = true;
        } else if (arg == "--input") {
            input = value("--input");
        } else if (!arg.empty() && arg[0] == '-') {
            return kit::usageError(kProgram, "unknown option " + arg);
        } else if (path) {
            return kit::usageError(kProgram, "only one HEX file may be given");
        } else {
            path = argv[i];
        }
    }
    if (!path) return kit::usageError(kProgram, "no HEX file given");

    cpu51::HexImage image;
    cpu51::HexError error;
    if (!cpu51::readHexFile(path, image, error)) {
        if (error.unreadable) {
            std::fprintf(stderr, "cpu51-run: %s\n", error.message.c_str());
            return kExitNoFile;
        }
        std::fprintf(stderr, "cpu51-run: %s: %s\n", path, error.message.c_str());
        return kExitBadHex;
    }

    cpu51::Cpu cpu;
    cpu51::loadHexIntoCode(image, cpu);
    if (wide) cpu.setSfr(cpu51::sfr::ACON, cpu51::kAconContiguous);
    cpu51::BareBoard board(cpu, [](uint8_t byte) { std::fputc(byte, stdout); });
    board.setInput(input);
    if (timers) board.enableTimers();
    cpu.setStopAddresses(stops);
    cpu.setStopOnEndlessLoop(true);

    cpu51::RunResult result = cpu.run(maxInstructions);
    std::fflush(stdout);
    if (printCount)
        std::fprintf(stderr, "instructions: %" PRIu64 "\nstopped: %s at 0x%04" PRIX32 "\n",
                     result.executed, reasonText(result.reason), cpu.pc());
    return kExitOk;
}
