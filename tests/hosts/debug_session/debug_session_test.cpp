// tlvdbg in batch mode on the emulated probe: load an SDCC example, stop at
// main, step, stop on a counted breakpoint and check what the program must
// hold there; Ctrl-C during a run; the demo script.

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpu51/disasm.h"
#include "cpu51/ihex.h"
#include "tests/support/examples_view.h"
#include "tests/support/interactive_child.h"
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

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DebugSession : public ::testing::Test {
  protected:
    void SetUp() override {
        sieve = testsupport::examplesView(EXAMPLES_DIR) / "sieve.ihx";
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
    testsupport::InteractiveChild child({TLVDBG_PATH, "--virtual-clock", "--options", "-U3 -L1 -C1",
                                         "--emu-code-ram", "0x10000", "-c", commands});
    ASSERT_TRUE(child.started());
    // Once G is under way (a Ctrl-C just before the run begins is kept for it).
    ASSERT_TRUE(child.waitFor("> G\n")) << child.output;
    child.signal(SIGINT);
    EXPECT_EQ(child.finish(), 0) << child.output;
    const std::string& output = child.output;
    // Stopped wherever the program was, and the script went on.
    EXPECT_TRUE(contains(output, "> G\nStopped at C:0x")) << output;
    EXPECT_TRUE(contains(output, "Cause: Ctrl-C")) << output;
    EXPECT_TRUE(contains(output, "> D D:" + prime + "\nD:" + prime + "  ")) << output;
}

TEST_F(DebugSession, demoScriptRunsToTheEnd) {
    // The script names the examples as a default-preset build from the
    // repository root lays them out.
    const fs::path root = fs::path(::testing::TempDir()) / "tlvdbg_demo";
    fs::create_directories(root / "build" / "default");
    std::error_code ec;
    fs::remove(root / "build" / "default" / "examples", ec);
    fs::create_directory_symlink(testsupport::examplesView(EXAMPLES_DIR),
                                 root / "build" / "default" / "examples");
    const ProgramRun r = tlvdbg(std::string("--script ") + DEMO_SCRIPT, root.string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "(marker)")) << r.output;
    EXPECT_TRUE(contains(r.output, "WRITE X:0x0005 == 1")) << r.output;
    EXPECT_TRUE(contains(r.output, "Session ended.")) << r.output;
}

}  // namespace
