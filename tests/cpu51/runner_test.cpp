// cpu51-run as a user meets it: output, stops, counts, messages, exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cpu51/core.h"
#include "cpu51/ihex.h"
#include "tests/support/file_text.h"

namespace cpu51 {
namespace {

struct RunnerCase {
    const char* what;
    std::string args;  // {good} and {bad} stand for HEX files written by the test
    int exitCode;
    const char* out;      // exact standard output, or null to skip
    const char* errPart;  // part of standard error, or null
};

using testsupport::readAll;

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

class RunnerTest : public ::testing::TestWithParam<RunnerCase> {};

TEST_P(RunnerTest, exitCodeOutputAndMessage) {
    const char* dir = std::getenv("TLV_BUILD_DIR");
    std::string program = std::string(dir ? dir : ".") + "/cpu51/cpu51-run";
    if (!std::ifstream(program).good()) GTEST_SKIP() << program << " not built";

    const std::string base = ::testing::TempDir() + "cpu51_runner_" + GetParam().what;
    // MOV SBUF,#'H'; MOV SBUF,#'i'; SJMP $
    HexImage image;
    image.chunks.push_back(HexChunk{0, {0x75, 0x99, 'H', 0x75, 0x99, 'i', 0x80, 0xFE}});
    std::ofstream(base + ".good.hex") << writeHex(image);
    std::ofstream(base + ".bad.hex") << ":0300000002003EBD\n:0100050042B9\n:00000001FF\n";

    std::string args = GetParam().args;
    replaceAll(args, "{good}", base + ".good.hex");
    replaceAll(args, "{bad}", base + ".bad.hex");
    std::string line = program + " " + args + " >" + base + ".out 2>" + base + ".err";
    int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), GetParam().exitCode);
    if (GetParam().out) {
        EXPECT_EQ(readAll(base + ".out"), GetParam().out);
    }
    if (GetParam().errPart) {
        std::string err = readAll(base + ".err");
        EXPECT_NE(err.find(GetParam().errPart), std::string::npos) << err;
    }
}

const RunnerCase kRunnerCases[] = {
    {"printsSbufBytesUntilTheEndlessLoop", "--count {good}", 0, "Hi",
     "instructions: 3\nstopped: endless loop at 0x0006"},
    {"stopsBeforeTheStopAddress", "--count --stop 0x0003 {good}", 0, "H",
     "instructions: 1\nstopped: stop address at 0x0003"},
    {"stopsAfterMax", "--count --max 2 {good}", 0, "Hi", "stopped: instruction limit"},
    {"help", "--help", 0, nullptr, nullptr},
    {"noFile", "", 2, "", "no HEX file given"},
    {"unknownOption", "--fast {good}", 2, "", "unknown option --fast"},
    {"badMax", "--max lots {good}", 2, "", "bad count for --max: lots"},
    {"badStop", "--stop 0x1000000 {good}", 2, "", "bad address for --stop"},
    {"missingValue", "{good} --max", 2, "", "--max needs a value"},
    {"missingFile", "/nonexistent/prog.ihx", 1, "", "cannot open /nonexistent/prog.ihx"},
    {"malformedHex", "{bad}", 3, "", "line 2: bad checksum"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunnerTest, ::testing::ValuesIn(kRunnerCases),
                         [](const auto& info) { return std::string(info.param.what); });

// Interrupt programs in the style of SDCC's regression tests: each prints a
// '+' per passed check and ends where it ends (interrupts off, SJMP $).
struct ProgramCase {
    const char* name;
    const char* out;
};

class RegressionProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(RegressionProgramTest, printsItsChecksAndStopsAtItsEnd) {
    const char* dir = std::getenv("TLV_BUILD_DIR");
    const std::string build = dir ? dir : ".";
    const std::string program = build + "/cpu51/cpu51-run";
    const std::string hex = build + "/tests/cpu51/sdcc/" + GetParam().name + ".ihx";
    if (!std::ifstream(program).good() || !std::ifstream(hex).good())
        GTEST_SKIP() << hex << " not built (no SDCC)";
    const std::string base = ::testing::TempDir() + "cpu51_regression_" + GetParam().name;
    const std::string line =
        program + " --count --max 1000000 " + hex + " >" + base + ".out 2>" + base + ".err";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(base + ".out"), GetParam().out);
    EXPECT_NE(readAll(base + ".err").find("stopped: endless loop"), std::string::npos);
}

const ProgramCase kProgramCases[] = {
    {"critical", "a+b+c+\n"},
    {"interrupt_regbank_0", "mix+hits+isr+\n"},
    {"interrupt_regbank_1", "mix+hits+isr+\n"},
};

INSTANTIATE_TEST_SUITE_P(Sdcc, RegressionProgramTest, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cpu51
