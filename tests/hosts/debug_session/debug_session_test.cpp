// tlvdbg in batch mode on the emulated probe: load an SDCC example, stop at
// main, step, stop on a counted breakpoint and check what the program must
// hold there; the demo script; failing commands end a script.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu51/disasm.h"
#include "cpu51/ihex.h"
#include "tests/support/run_command.h"
namespace {

namespace fs = std::filesystem;

constexpr char kProbeOptions[] = "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000";

using ProgramRun = testsupport::CommandRun;

ProgramRun tlvdbg(const std::string& arguments, const std::string& folder = ".") {
    const std::string command = "cd '" + folder + "' && " + TLVDBG_PATH + " " + kProbeOptions +
                                " " + arguments + " 2>&1 < /dev/null";
    return testsupport::runCommand(command);
}

// The linker's symbol values, from the NoICE file.
std::map<std::string, unsigned> noiSymbols(const fs::path& noi) {
    std::map<std::string, unsigned> out;
    std::ifstream in(noi);
    std::string word, name, value;
    while (in >> word >> name >> value)
        if (word == "DEF") out[name] = static_cast<unsigned>(std::stoul(value, nullptr, 0));
    return out;
}

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Where three single steps from main end: into its first call, then two
// straight-line instructions on.
unsigned pcAfterThreeSteps(const fs::path& hexPath, unsigned main) {
    cpu51::HexImage image;
    cpu51::HexError error;
    if (!cpu51::readHexFile(hexPath.string(), image, error)) return 0;
    std::vector<uint8_t> code(0x10000, 0xFF);
    for (const cpu51::HexChunk& chunk : image.chunks)
        for (size_t i = 0; i < chunk.bytes.size(); ++i) code[chunk.address + i] = chunk.bytes[i];
    if (code[main] != 0x12) return 0;  // LCALL
    unsigned pc = code[main + 1] * 256u + code[main + 2];
    for (int i = 0; i < 2; ++i) pc += cpu51::disassemble(&code[pc], 5, pc, false).length;
    return pc;
}

// True once the process has a handler for the signal (its SigCgt mask).
bool catchesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DebugSession : public ::testing::Test {
  protected:
    void SetUp() override {
        sieve = fs::path(EXAMPLES_DIR) / "sieve.ihx";
        if (!fs::exists(sieve)) GTEST_SKIP() << "SDCC examples were not built";
        symbols = noiSymbols(fs::path(EXAMPLES_DIR) / "sieve.noi");
        ASSERT_TRUE(symbols.count("_main") && symbols.count("_sieve") &&
                    symbols.count("_prime_count"));
    }
    fs::path sieve;
    std::map<std::string, unsigned> symbols;
};

TEST_F(DebugSession, stopsAtMainStepsAndStopsOnTheSecondCallOfAFunction) {
    const std::string prime = hex(symbols["_prime_count"], 2);
    const ProgramRun r = tlvdbg("-c \"LOAD " + sieve.string() + "; SYMBOLS " + sieve.string() +
                                "; BS main; G; T 3; BS sieve, 2; G; D D:" + prime + "\"");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string atMain = "Stopped at C:" + hex(symbols["_main"], 4) + " (main): LCALL";
    EXPECT_TRUE(contains(r.output, atMain)) << r.output;
    const unsigned stepped = pcAfterThreeSteps(sieve, symbols["_main"]);
    ASSERT_NE(stepped, 0u);
    EXPECT_TRUE(contains(r.output, "> T 3\nStopped at C:" + hex(stepped, 4))) << r.output;
    // The second call of sieve: the first pass has counted the 564 primes
    // below 4096 (0x0234, little-endian in data memory).
    EXPECT_TRUE(contains(r.output, "Stopped at C:" + hex(symbols["_sieve"], 4) + " (sieve)"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "D:" + prime + "  34 02")) << r.output;
}

// Without breakpoints the run ends only by Ctrl-C.
TEST_F(DebugSession, ctrlCDuringARunStopsTheTarget) {
    const std::string prime = hex(symbols["_prime_count"], 2);
    const std::string commands =
        "LOAD " + sieve.string() + "; SYMBOLS " + sieve.string() + "; G; D D:" + prime;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        execl(TLVDBG_PATH, "tlvdbg", "--virtual-clock", "--options", "-U3 -L1 -C1",
              "--emu-code-ram", "0x10000", "-c", commands.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // The handler exists only while G runs; wait for it, then press Ctrl-C.
    bool running = false;
    for (long i = 0; i < 50000000 && !running; ++i) {
        running = catchesSignal(pid, SIGINT);
        if (!running) std::this_thread::yield();
    }
    EXPECT_TRUE(running);
    kill(pid, running ? SIGINT : SIGKILL);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // Stopped wherever the program was, and the script went on.
    EXPECT_TRUE(contains(output, "> G\nStopped at C:0x")) << output;
    EXPECT_TRUE(contains(output, "> D D:" + prime + "\nD:" + prime + "  ")) << output;
}

TEST_F(DebugSession, demoScriptRunsToTheEnd) {
    // The script names the examples as a default-preset build from the
    // repository root lays them out.
    const fs::path root = fs::path(::testing::TempDir()) / "tlvdbg_demo";
    fs::create_directories(root / "build" / "default");
    std::error_code ec;
    fs::remove(root / "build" / "default" / "examples", ec);
    fs::create_directory_symlink(EXAMPLES_DIR, root / "build" / "default" / "examples");
    const ProgramRun r = tlvdbg(std::string("--script ") + DEMO_SCRIPT, root.string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "(marker)")) << r.output;
    EXPECT_TRUE(contains(r.output, "WRITE X:0x0005 == 1")) << r.output;
    EXPECT_TRUE(contains(r.output, "Session ended.")) << r.output;
}

TEST_F(DebugSession, badCommandsFailTheScript) {
    struct Case {
        const char* commands;
        const char* message;
    };
    const Case cases[] = {
        {"BS nowhere", "*** Bad address: nowhere"},
        {"BS X:0x10", "needs a code address"},
        {"BS WRITE C:0x10", "needs an X:, D: or I: address"},
        {"BS WRITE X:0x10 == 300", "*** Bad compare value: 300"},
        {"BK 3", "*** No breakpoint 3"},
        {"T 0", "*** Bad step count: 0"},
        {"G nowhere", "*** Bad address: nowhere"},
        {"SYMBOLS /nonexistent/x.ihx", "*** Cannot read symbols"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = tlvdbg(std::string("-c \"") + c.commands + "; BL\"");
        EXPECT_EQ(r.exitCode, 1) << c.commands << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << c.commands << "\n" << r.output;
        EXPECT_FALSE(contains(r.output, "> BL")) << c.commands;
    }
}

}  // namespace
