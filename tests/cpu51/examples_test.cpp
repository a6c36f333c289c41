// The SDCC demo programs run to their end on the core, and (where ucsim is
// installed) give the same output on ucsim with the same instruction count up
// to their marker() call. After the marker the two UART timing models differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cpu51/bare_board.h"
#include "cpu51/core.h"
#include "cpu51/ihex.h"
#include "tests/support/file_text.h"

namespace cpu51 {
namespace {

constexpr uint64_t kInstructionLimit = 100'000'000;

struct Example {
    const char* name;
    const char* input;
    const char* output;
};

const Example kExamples[] = {
    {"hello", "", "Hello from the TLV51!\r\n"},
    {"timer", "", "tick 1\r\ntick 2\r\ntick 3\r\ntick 4\r\ntick 5\r\n"},
    {"sieve", "", "primes: 564 checksum: 0xFE84\r\n"},
    {"uart_t1", "", "1 squared is 1\r\n2 squared is 4\r\n3 squared is 9\r\n4 squared is 16\r\n"},
    {"uart_t2", "", "UART clocked by timer 2\r\n"},
    {"shapes", "", "shapes: 600 scaled 9\r\n"},
};

std::string buildDir() {
    const char* dir = std::getenv("TLV_BUILD_DIR");
    return dir ? dir : ".";
}

std::string examplePath(const std::string& name, const char* ext) {
    return buildDir() + "/examples/" + name + ext;
}

bool fileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// The address of a symbol from SDCC's NoICE file ("DEF _marker 0x191").
uint32_t symbolAddress(const std::string& noiPath, const std::string& symbol) {
    std::ifstream in(noiPath);
    std::string def, name, value;
    while (in >> def >> name >> value)
        if (def == "DEF" && name == symbol) return static_cast<uint32_t>(std::stoul(value, 0, 16));
    ADD_FAILURE() << symbol << " not in " << noiPath;
    return 0;
}

struct CoreRun {
    std::string output;
    uint64_t toMarker = 0;
    uint32_t endPc = 0;
    StopReason end = StopReason::limit;
};

CoreRun runOnCore(const std::string& name, const std::string& input) {
    CoreRun run;
    HexImage image;
    HexError error;
    EXPECT_TRUE(readHexFile(examplePath(name, ".ihx"), image, error)) << error.message;
    Cpu cpu;
    loadHexIntoCode(image, cpu);
    BareBoard board(cpu, [&run](uint8_t byte) { run.output += static_cast<char>(byte); });
    board.setInput(input);
    board.enableTimers();
    cpu.setStopAddresses({symbolAddress(examplePath(name, ".noi"), "_marker")});
    RunResult r = cpu.run(kInstructionLimit);
    EXPECT_EQ(r.reason, StopReason::stopAddress);
    EXPECT_TRUE(run.output.empty()) << "no output before the marker";
    run.toMarker = r.executed;
    cpu.setStopAddresses({});
    cpu.setStopOnEndlessLoop(true);
    r = cpu.run(kInstructionLimit);
    run.end = r.reason;
    run.endPc = cpu.pc();
    return run;
}

class ExampleTest : public ::testing::TestWithParam<Example> {
  protected:
    void SetUp() override {
        if (!fileExists(examplePath(GetParam().name, ".ihx")))
            GTEST_SKIP() << "examples not built (SDCC missing)";
    }
};

TEST_P(ExampleTest, runsToItsEndWithTheExpectedOutput) {
    const Example& e = GetParam();
    CoreRun run = runOnCore(e.name, e.input);
    EXPECT_EQ(run.end, StopReason::endlessLoop);
    EXPECT_EQ(run.output, e.output);
    for (const char* ext : {".map", ".noi", ".mem"})
        EXPECT_TRUE(fileExists(examplePath(e.name, ext))) << ext;
}

using testsupport::readAll;

TEST_P(ExampleTest, matchesUcsimOutputAndCountUpToTheMarker) {
    if (std::system("command -v s51 >/dev/null 2>&1") != 0) GTEST_SKIP() << "ucsim not installed";
    const Example& e = GetParam();
    CoreRun run = runOnCore(e.name, e.input);
    ASSERT_EQ(run.end, StopReason::endlessLoop);

    std::string base = ::testing::TempDir() + "cpu51_ucsim_" + e.name;
    std::string commands = base + ".cmd";
    std::string serialOut = base + ".out";
    {
        std::ofstream cmd(commands);
        char buf[64];
        cmd << "load \"" << examplePath(e.name, ".ihx") << "\"\n";
        std::snprintf(buf, sizeof buf, "break 0x%X\n",
                      symbolAddress(examplePath(e.name, ".noi"), "_marker"));
        cmd << buf << "run\nstate\n";
        std::snprintf(buf, sizeof buf, "break 0x%X\n", run.endPc);
        cmd << buf << "run\nquit\n";
    }
    std::string line = "timeout 120 s51 -t 8052 -q -C '" + commands + "' -S 'out=" + serialOut +
                       "' </dev/null 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string console;
    char chunk[512];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) console.append(chunk, n);
    pclose(pipe);

    // ucsim's "Inst=" counter starts at one.
    size_t at = console.find("Inst= ");
    ASSERT_NE(at, std::string::npos) << console;
    uint64_t ucsimCount = std::stoull(console.substr(at + 6)) - 1;
    EXPECT_EQ(ucsimCount, run.toMarker);
    EXPECT_EQ(readAll(serialOut), run.output);
}

INSTANTIATE_TEST_SUITE_P(Sdcc, ExampleTest, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExampleEcho, sendsBackWhatItReceives) {
    if (!fileExists(examplePath("echo", ".ihx"))) GTEST_SKIP() << "examples not built";
    HexImage image;
    HexError error;
    ASSERT_TRUE(readHexFile(examplePath("echo", ".ihx"), image, error)) << error.message;
    Cpu cpu;
    loadHexIntoCode(image, cpu);
    std::string output;
    BareBoard board(cpu, [&output](uint8_t byte) { output += static_cast<char>(byte); });
    board.setInput("ping\r\n");
    cpu.run(200000);
    EXPECT_EQ(output, "ping\r\n");
}

}  // namespace
}  // namespace cpu51
