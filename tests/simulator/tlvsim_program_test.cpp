// tlvsim as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run_command.h"
namespace {

using Result = testsupport::CommandRun;

std::string buildDir() {
    const char* dir = std::getenv("TLV_BUILD_DIR");
    return dir ? dir : ".";
}

Result runTlvsim(const std::string& arguments) {
    std::string command =
        "timeout 120 " + buildDir() + "/hosts/simulator/tlvsim " + arguments + " 2>&1 </dev/null";
    return testsupport::runCommand(command);
}

TEST(Tlvsim, helpListsOptionsAndCommands) {
    Result r = runTlvsim("--help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* text : {"--script", "--oscillator", "--option", "LOAD", "MENU", "BS addr"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text;
}

TEST(Tlvsim, aFailingCommandGivesANonZeroExit) {
    Result r = runTlvsim("-c \"TMOD; NOSUCH; PORT1\"");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("TMOD = 0x00"), std::string::npos);
    EXPECT_NE(r.output.find("PORT1 = 0xFF"), std::string::npos);  // the rest still runs
    EXPECT_NE(r.output.find("unknown command"), std::string::npos);
    EXPECT_EQ(runTlvsim("--oscillator fast").exitCode, 2);
    EXPECT_EQ(runTlvsim("--library /nonexistent/libx.so -c R").exitCode, 3);
}

TEST(Tlvsim, registersAndVtrsByName) {
    Result r = runTlvsim("-c \"PORT1 = 0x0F; PORT1; S0IN; I2CMCR = 0x15; I2CMSR; TR0 = 1; TCON\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* text : {"PORT1 = 0x0F", "S0IN = 0xFFFF", "I2CMSR = 0x15", "TCON = 0x10"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text;
}

TEST(Tlvsim, displayOnlyOptionDropsTheMainClock) {
    Result full = runTlvsim("-c MENU");
    Result shown = runTlvsim("--option \"-h -dTLV51\" -c MENU");
    EXPECT_NE(full.output.find("&Main clock"), std::string::npos);
    EXPECT_EQ(shown.output.find("&Main clock"), std::string::npos);
    EXPECT_NE(shown.output.find("I2C&S"), std::string::npos);
}

TEST(Tlvsim, runsAnSdccExampleToItsEndAndShowsTheMainClockCounts) {
    std::string hex = buildDir() + "/examples/hello.ihx";
    if (FILE* f = std::fopen(hex.c_str(), "r"))
        std::fclose(f);
    else
        GTEST_SKIP() << "examples not built (SDCC missing)";
    Result r = runTlvsim("-c \"LOAD " + hex + "; G; MENU Main clock\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Hello from the TLV51!"), std::string::npos) << r.output;
    size_t stop = r.output.find("Stopped (program end) at ");
    ASSERT_NE(stop, std::string::npos) << r.output;
    size_t after = r.output.find("after ", stop) + 6;
    std::string count = r.output.substr(after, r.output.find(' ', after) - after);
    // The dialog shows the same instruction count and a clock-period count.
    EXPECT_NE(r.output.find("3338 " + count + "\n"), std::string::npos) << r.output;
    size_t periods = r.output.find("3339 ");
    ASSERT_NE(periods, std::string::npos);
    EXPECT_GT(std::stoull(r.output.substr(periods + 5)), std::stoull(count));
}

TEST(Tlvsim, capturesStoresIntoRefTxtInItsWorkingFolder) {
    std::string folder = ::testing::TempDir() + "tlvsim_workdir";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // MOV DPTR,#0xABCD; four times MOV A,#v; MOVX @DPTR,A; then SJMP $.
    Result r = runTlvsim("--workdir " + folder +
                         " -c \"E C:0 = 0x90, 0xAB, 0xCD, 0x74, 0x12, 0xF0, 0x74, 0x34, 0xF0, "
                         "0x74, 0x56, 0xF0, 0x74, 0x78, 0xF0, 0x80, 0xFE; G\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    FILE* f = std::fopen((folder + "/REF.TXT").c_str(), "r");
    ASSERT_NE(f, nullptr) << r.output;
    char line[32] = {};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, "0x12345678,\n");
}

TEST(Tlvsim, theLibrarysMessageBoxesReachTheConsole) {
    Result r = runTlvsim("-c \"MENU Main clock; DLG Main Clock 3332 = zz\"");
    EXPECT_NE(r.output.find("Invalid number"), std::string::npos) << r.output;
}

}  // namespace
