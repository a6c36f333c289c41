// tlvdbg with the hardware trace and a banked program: TRACE plays the
// driver's trace dialog, HISTORY lists what ran, the project's banking symbols
// come from a SYMBOLS file, and a stop in bank 2 shows as bank:offset.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "cpu51/ihex.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/run_command.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

testsupport::CommandRun tlvdbg(const std::string& folder, const std::string& arguments) {
    return testsupport::runCommand(std::string(TLVDBG_PATH) +
                                   " --virtual-clock --batch --project " + folder + " " +
                                   arguments + " 2>&1 < /dev/null");
}

// 0000 MOV R7,#3 / 0002 INC 30h / 0004 DJNZ R7,0002 / 0006 SJMP $
const cpu51::HexChunk kLoop{0x0000, {0x7F, 0x03, 0x05, 0x30, 0xDF, 0xFC, 0x80, 0xFE}};

TEST(TlvdbgTrace, traceDialogSwitchesItOnAndHistoryListsWhatRan) {
    platformtest::TempDir dir;
    cpu51::HexImage image;
    image.chunks = {kLoop};
    const std::string hex = dir / "loop.hex";
    std::ofstream(hex) << cpu51::writeHex(image);
    const auto r = tlvdbg(dir.path(),
                          "--options \"-U3 -L1 -C1\" --emu-code-ram 0x10000 -c \"TRACE "
                          "5082 click | ok; LOAD " +
                              hex + "; G 6; HISTORY 4; HISTORY\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "dialog> 5082 click")) << r.output;
    EXPECT_TRUE(contains(r.output,
                         "> HISTORY 4\n"
                         "   -4  C:0x0002  INC 0x30\n"
                         "   -3  C:0x0004  DJNZ R7,0x0002\n"
                         "   -2  C:0x0002  INC 0x30\n"
                         "   -1  C:0x0004  DJNZ R7,0x0002\n"))
        << r.output;
    // All of it: the three passes of the loop, as they ran.
    EXPECT_TRUE(contains(r.output, "> HISTORY\n   -7  C:0x0000  MOV R7,#0x03\n")) << r.output;
    // The session's end kept the setting in the project's quilloconf.ini.
    std::ifstream config(dir / "quilloconf.ini");
    std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(text, "[TRACE]\nENABLE=TRUE\n")) << text;
}

TEST(TlvdbgTrace, historyWithTraceOffSaysWhy) {
    platformtest::TempDir dir;
    const auto r = tlvdbg(dir.path(), "-c \"T 2; HISTORY; HISTORY 0\"");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "The history is empty: trace is off")) << r.output;
    EXPECT_TRUE(contains(r.output, "*** HISTORY takes a count from 1 to 1024.")) << r.output;
}

// 0000 MOV 94h,#0 / LCALL 8000 / MOV 94h,#1 / LCALL 8000 / MOV 94h,#2 /
// LCALL 8000 / 0012 SJMP $; each bank's 8000 loads its own register and returns.
cpu51::HexImage bankedImage() {
    cpu51::HexImage image;
    image.chunks = {
        {0x000000, {0x75, 0x94, 0x00, 0x12, 0x80, 0x00, 0x75, 0x94, 0x01, 0x12,
                    0x80, 0x00, 0x75, 0x94, 0x02, 0x12, 0x80, 0x00, 0x80, 0xFE}},
        {0x818000, {0x79, 0x01, 0x22}},
        {0x828000, {0x7A, 0x02, 0x00, 0x22}},
        {0x838000, {0x7B, 0x03, 0x22}},
    };
    return image;
}

// Loads the banked program into the emulated flash with the on-chip bank
// select, then runs the commands.
testsupport::CommandRun bankedSession(const platformtest::TempDir& dir, const std::string& commands,
                                      const cpu51::HexImage& image = bankedImage()) {
    const std::string hex = dir / "banked.hex";
    std::ofstream(hex) << cpu51::writeHex(image);
    const std::string symbolsFile = dir / "banking.sym";
    std::ofstream(symbolsFile) << "; on-chip bank select\nB_NBANKS = 3\nB_MODE = 4\nB_MASK = 3\n"
                                  "B_FACTOR = 1\nB_RST_BANK = 0\nB_CURRENTBANK = 0x94\n"
                                  "SWITCHBANK = 0x12\n";
    return tlvdbg(
        dir.path(),
        "--code-banking --emu-flash 0x20000 --options \"-O1554 -U0 -L1 -C1 -ACMD3955365 -AWU1 "
        "-ASES512 -ACES32 -AFN4 -ABV255 -ACH1\" -c \"SYMBOLS " +
            symbolsFile + "; LOAD " + hex + "; " + commands + "\"");
}

TEST(TlvdbgBanking, bankedProgramStopsInBank2ShownAsBankAndOffset) {
    platformtest::TempDir dir;
    const auto r = bankedSession(dir, "BS 0x828002; G; T 2; T 2");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Read 7 symbol values.")) << r.output;
    EXPECT_TRUE(contains(r.output, "CODE-banking detected!")) << r.output;
    EXPECT_TRUE(contains(r.output, "C:0x82:8002")) << r.output;
    EXPECT_TRUE(contains(r.output, "C:0x83:8000")) << r.output;
}

// The unit records 16-bit addresses; the history follows the bank each
// MOV to the bank select chose.
TEST(TlvdbgBanking, historyFollowsCallsIntoEachBank) {
    platformtest::TempDir dir;
    const auto r = bankedSession(dir, "TRACE 5082 click | ok; BS 0x12; G; HISTORY");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(contains(r.output, "incorrect data")) << r.output;
    // Disassembly buffers each bank's code on the way, so the lines are checked one by one.
    for (const char* line : {"  -13  C:0x0000  MOV 0x94,#0x00\n",
                             "  -11  C:0x81:8000  MOV R1,#0x01\n", "  -10  C:0x81:8002  RET\n",
                             "   -7  C:0x82:8000  MOV R2,#0x02\n", "   -6  C:0x82:8002  NOP\n",
                             "   -5  C:0x82:8003  RET\n", "   -3  C:0x000F  LCALL 0x8000\n",
                             "   -2  C:0x83:8000  MOV R3,#0x03\n", "   -1  C:0x83:8002  RET\n"})
        EXPECT_TRUE(contains(r.output, line)) << line << r.output;
}

// A bank chosen by a value the code does not give (MOV 94h,A) is not
// guessed: the history ends before the banked code, with a note.
TEST(TlvdbgBanking, bankSetFromARegisterEndsTheHistoryWithANote) {
    platformtest::TempDir dir;
    cpu51::HexImage image;
    // 0000 MOV A,#1 / MOV 94h,A / LCALL 8000 / 0007 SJMP $
    image.chunks = {{0x000000, {0x74, 0x01, 0xF5, 0x94, 0x12, 0x80, 0x00, 0x80, 0xFE}},
                    {0x818000, {0x00, 0x00, 0x22}},
                    {0x828000, {0x79, 0x01, 0x22}}};
    const auto r = bankedSession(dir, "TRACE 5082 click | ok; BS 7; G; HISTORY", image);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output,
                         "   -3  C:0x0000  MOV A,#0x01\n"
                         "   -2  C:0x0002  MOV 0x94,A\n"
                         "   -1  C:0x0004  LCALL 0x8000\n"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "the program switched the code bank to a value")) << r.output;
    EXPECT_FALSE(contains(r.output, "C:0x81:8000")) << r.output;
}

}  // namespace
