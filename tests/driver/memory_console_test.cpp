// The console's memory, register and LOAD commands, run as a user runs
// tlvdbg against its embedded probe on the virtual clock.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/examples_view.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

fs::path buildDirectory() {
    if (const char* dir = std::getenv("TLV_BUILD_DIR")) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

using ConsoleRun = testsupport::CommandRun;

ConsoleRun tlvdbg(const std::string& options, const std::string& commands,
                  const std::string& extra = "") {
    const fs::path program = buildDirectory() / "hosts" / "debugger" / "tlvdbg";
    const std::string line = program.string() + " --virtual-clock --batch " + extra +
                             " --options \"" + options + "\" -c '" + commands +
                             "' 2>&1 < /dev/null";
    return testsupport::runCommand(line);
}

class MemoryConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(buildDirectory() / "hosts" / "debugger" / "tlvdbg"))
            GTEST_SKIP() << "tlvdbg is not built";
    }
};

TEST_F(MemoryConsoleTest, enteredBytesDisplayInEachSpace) {
    const ConsoleRun r = tlvdbg("-O2",
                                "E X:0x100 = 0x12,0x34,\"hi\"; D X:0x100,0x103; "
                                "E I:0x90 = 0A5H; D I:0x90,0x90; E D:0x30 = 7; D D:0x30,0x31");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("X:0x0100  12 34 68 69"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("I:0x90  A5"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("D:0x30  07 00"), std::string::npos) << r.output;
}

TEST_F(MemoryConsoleTest, registerEditsGoThroughTheView) {
    const ConsoleRun r = tlvdbg("", "R a = 0x5A; R rs = 2; R dptr0 = 0x1234");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const size_t last = r.output.rfind("Sys:");
    ASSERT_NE(last, std::string::npos) << r.output;
    const std::string sys = r.output.substr(last);
    for (const char* shown : {"a=0x5a", "psw=0x10", "rs=2", "dptr0=0x1234"})
        EXPECT_NE(sys.find(shown), std::string::npos) << shown << " in " << sys;
}

TEST_F(MemoryConsoleTest, badInputFailsWithItsMessage) {
    struct Case {
        const char* command;
        const char* message;
    };
    const Case cases[] = {{"D Q:0", "*** Usage: D"},
                          {"E X:0x10 = 300", "*** Not a byte value: 300"},
                          {"R zz = 1", "*** Usage: R"},
                          {"LOAD /nonexistent/file.hex", "*** Cannot load /nonexistent/file.hex"},
                          {"D X:0x200,0x100", "*** Bad end address"}};
    for (const Case& c : cases) {
        const ConsoleRun r = tlvdbg("", c.command);
        EXPECT_NE(r.exitCode, 0) << c.command;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.command << "\n" << r.output;
    }
}

TEST_F(MemoryConsoleTest, loadedProgramReadsBackThroughCodeSpace) {
    static const std::string built = (buildDirectory() / "examples").string();
    const fs::path hex = testsupport::examplesView(built.c_str()) / "hello.ihx";
    if (!fs::exists(hex)) GTEST_SKIP() << "no SDCC example at " << hex;
    // The HEX file's first record, as the display shows it.
    std::ifstream file(hex);
    std::string record;
    std::getline(file, record);
    const unsigned count = std::stoul(record.substr(1, 2), nullptr, 16);
    const unsigned address = std::stoul(record.substr(3, 4), nullptr, 16);
    std::string expected;
    for (unsigned i = 0; i < count; ++i) expected += record.substr(9 + 2 * i, 2) + " ";
    char display[32];
    std::snprintf(display, sizeof display, "D C:0x%04X,0x%04X", address, address + count - 1);

    const ConsoleRun r =
        tlvdbg("-U3 -L1", "LOAD " + hex.string() + "; " + display, "--emu-code-ram 0x10000");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Loaded "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Code memory upload. Please wait..."), std::string::npos) << r.output;
    char line[64];
    std::snprintf(line, sizeof line, "C:0x%04X  ", address);
    EXPECT_NE(r.output.find(line + expected), std::string::npos)
        << "expected " << line << expected << " in\n"
        << r.output;
}

}  // namespace
