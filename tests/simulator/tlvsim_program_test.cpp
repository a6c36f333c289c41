// tlvsim as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

TEST(Tlvsim, aFailingCommandEndsTheBatchWithANonZeroExit) {
    Result r = runTlvsim("-c \"TMOD; NOSUCH; PORT1\"");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("TMOD = 0x00"), std::string::npos);
    EXPECT_EQ(r.output.find("PORT1 = 0xFF"), std::string::npos);  // the rest is left out
    EXPECT_NE(r.output.find("*** Unknown command"), std::string::npos);
    // A program that is not there is not run from empty memory.
    Result missing = runTlvsim("-c \"LOAD /nonexistent/x.ihx; G\"");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output.find("Stopped"), std::string::npos) << missing.output;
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
    size_t stop = r.output.find("Cause: program end\nExecuted ");
    ASSERT_NE(stop, std::string::npos) << r.output;
    size_t after = r.output.find("Executed ", stop) + 9;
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

// An open dialog shows a register written at the console, though no unit
// watches it.
TEST(Tlvsim, openDialogsShowAConsoleWrite) {
    Result r = runTlvsim("-c \"MENU SPI; SPCR = 0x23; DLG 116\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const size_t shown = r.output.find("> DLG 116");
    ASSERT_NE(shown, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("4301 edit: \"0x23\"", shown), std::string::npos) << r.output;
}

TEST(Tlvsim, theLibrarysMessageBoxesReachTheConsole) {
    Result r = runTlvsim("-c \"MENU Main clock; DLG Main Clock 3332 = zz\"");
    EXPECT_NE(r.output.find("Invalid number"), std::string::npos) << r.output;
}

// The SDCC examples driven from the console. A symbol's address comes from
// the example's .noi ("DEF _name 0x1E4").
class TlvsimExamples : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(buildDir() + "/examples/extint.ihx"))
            GTEST_SKIP() << "examples not built (SDCC missing)";
    }
    static std::string hex(const std::string& example) {
        return buildDir() + "/examples/" + example + ".ihx";
    }
    static std::string symbol(const std::string& example, const std::string& name) {
        std::ifstream noi(buildDir() + "/examples/" + example + ".noi");
        std::string def, sym, value;
        while (noi >> def >> sym >> value)
            if (def == "DEF" && sym == "_" + name) return value;
        ADD_FAILURE() << name << " not in " << example << ".noi";
        return "0";
    }
    static Result run(const std::string& commands) {
        return runTlvsim("--oscillator 11059200 -c \"" + commands + "\"");
    }
};

TEST_F(TlvsimExamples, externalInterruptsCountEdgesDrivenFromTheConsole) {
    const std::string ready = symbol("extint", "ready"), reported = symbol("extint", "reported");
    Result r = run("LOAD " + hex("extint") + "; G " + ready + "; BS " + reported +
                   "; EXTINT = 0x7E; G; EXTINT = 0x7F; EXTINT = 0x7E; G; EXTINT = 0x5E; G;"
                   " EXTINT = 0x7F; EXTINT = 0x5F; G; EXTINT = 0x7F; EXTINT = 0x7E; G; BK *; G;"
                   " EXTINT; IE0");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const char* lines[] = {
        "INT0 1",        "INT0 2", "INT5 1", "INT5 2", "INT0 3", "done", "Cause: program end",
        "EXTINT = 0x7E", "IE0 = 0"};
    size_t at = 0;
    for (const char* line : lines) {
        at = r.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.output;
    }
}

TEST_F(TlvsimExamples, watchdogResetsTheChipUnlessRestarted) {
    Result reset = run("LOAD " + hex("watchdog_reset") + "; G; WTRF");
    EXPECT_EQ(reset.exitCode, 0) << reset.output;
    const size_t armed = reset.output.find("armed");
    const size_t bite = reset.output.find("Watchdog reset at 0x");
    const size_t seen = reset.output.find("watchdog reset\r\n");
    ASSERT_NE(armed, std::string::npos) << reset.output;
    ASSERT_NE(bite, std::string::npos) << reset.output;
    ASSERT_NE(seen, std::string::npos) << reset.output;
    EXPECT_LT(armed, bite);
    EXPECT_LT(bite, seen);
    EXPECT_NE(reset.output.find("Cause: program end"), std::string::npos) << reset.output;

    Result restarted = run("LOAD " + hex("watchdog_restart") + "; G; EWT");
    EXPECT_EQ(restarted.exitCode, 0) << restarted.output;
    EXPECT_NE(restarted.output.find("alive 5\r\nno reset\r\n"), std::string::npos)
        << restarted.output;
    EXPECT_EQ(restarted.output.find("Watchdog reset"), std::string::npos) << restarted.output;
    EXPECT_NE(restarted.output.find("EWT = 1"), std::string::npos);
}

// A line the program has not ended yet shows when the run stops, and R
// gives the instruction count of the Main Clock dialog.
TEST_F(TlvsimExamples, aPartLineShowsAtTheStop) {
    Result r = run("LOAD " + hex("sieve") + "; BS serial_putdec; G; R");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("primes: \nStopped at C:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Instructions: "), std::string::npos) << r.output;
}

// A program named on the command line is loaded, a quoted path may hold blanks.
TEST_F(TlvsimExamples, programsLoadFromTheCommandLineAndQuotedPaths) {
    const std::string folder = ::testing::TempDir() + "tlvsim folder";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(hex("hello"), folder + "/hello.ihx",
                               std::filesystem::copy_options::overwrite_existing);
    Result quoted = run("LOAD \\\"" + folder + "/hello.ihx\\\"; G");
    EXPECT_EQ(quoted.exitCode, 0) << quoted.output;
    EXPECT_NE(quoted.output.find("Hello from the TLV51!"), std::string::npos) << quoted.output;
    Result given = runTlvsim(hex("hello") + " -c G");
    EXPECT_EQ(given.exitCode, 0) << given.output;
    EXPECT_NE(given.output.find("Hello from the TLV51!"), std::string::npos) << given.output;
}

TEST_F(TlvsimExamples, portPinsSetFromTheConsoleAreEchoedOnUart0) {
    const std::string ready = symbol("port_echo", "ready");
    const std::string reported = symbol("port_echo", "reported");
    Result r = run("LOAD " + hex("port_echo") + "; G " + ready + "; BS " + reported +
                   "; PORT1 = 0x0F; G; PORT1 = 0x0E; G; VTR; PORT1 = 0; BK *; G");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const char* lines[] = {"P1 = 0xFF pin 0 high",
                           "P1 = 0x0F pin 0 high",
                           "P1 = 0x0E pin 0 low",
                           "PORT1 = 0x0E",
                           "EXTINT = 0x7F",
                           "P1 = 0x00 pin 0 low",
                           "bye"};
    size_t at = 0;
    for (const char* line : lines) {
        at = r.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.output;
    }
}

}  // namespace
