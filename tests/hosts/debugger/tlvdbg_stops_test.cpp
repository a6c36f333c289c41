// tlvdbg end to end on small hand-made programs: every stop names its cause,
// the state shown after a reset or an edit is the target's, breakpoint
// commands run at each hit, the breakpoint list survives END and START, and
// batch runs end with the right exit code and message.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/interactive_child.h"
#include "tests/support/run_command.h"

namespace {

// 0000 INC 30h; 0002 MOV A,30h; 0004 CJNE A,#3,0000; 0007 SJMP 0007
const std::vector<uint8_t> kCountToThree = {0x05, 0x30, 0xE5, 0x30, 0xB4, 0x03, 0xF9, 0x80, 0xFE};
// 0000 MOV DPTR,#3; 0003 MOV A,#1; 0005 MOVX @DPTR,A; 0006 MOV DPTR,#5;
// 0009 MOVX @DPTR,A; 000A NOP; 000B MOV 31h,A; 000D SJMP 000D
const std::vector<uint8_t> kThreeWrites = {0x90, 0x00, 0x03, 0x74, 0x01, 0xF0, 0x90, 0x00,
                                           0x05, 0xF0, 0x00, 0xF5, 0x31, 0x80, 0xFE};
// 0000 SJMP 0000
const std::vector<uint8_t> kSpin = {0x80, 0xFE};
// 0000 LCALL 0010; 0003 SJMP 0003; 0010 INC 30h; 0012 LCALL 0020; 0015 RET;
// 0020 INC 31h; 0022 RET
std::vector<uint8_t> calls() {
    std::vector<uint8_t> code(0x23, 0x00);
    const uint8_t main[] = {0x12, 0x00, 0x10, 0x80, 0xFE};
    const uint8_t outer[] = {0x05, 0x30, 0x12, 0x00, 0x20, 0x22};
    const uint8_t inner[] = {0x05, 0x31, 0x22};
    std::copy(std::begin(main), std::end(main), code.begin());
    std::copy(std::begin(outer), std::end(outer), code.begin() + 0x10);
    std::copy(std::begin(inner), std::end(inner), code.begin() + 0x20);
    return code;
}

// A file name of this process: test processes of other builds share the folder.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "tlvdbg_stops_" + std::to_string(getpid()) + "_" + name;
}

// An Intel HEX file of the bytes at address 0, in the test's folder.
std::string hexFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = tempPath(name + ".hex");
    std::ofstream out(path);
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
        char line[64];
        std::snprintf(line, sizeof line, ":%02zX%04zX00", n, at);
        out << line;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%02X", bytes[at + i]);
            out << line;
            sum += bytes[at + i];
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << line;
    }
    out << ":00000001FF\n";
    return path;
}

// A run that does not stop fails its command instead of hanging the test.
constexpr char kOptions[] =
    "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000 --timeout 60";

struct Output {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

Output tlvdbg(const std::string& arguments, const std::string& input = "/dev/null") {
    const std::string errPath = tempPath("stderr.txt");
    const testsupport::CommandRun r =
        testsupport::runCommand(std::string(TLVDBG_PATH) + " " + kOptions + " " + arguments +
                                " 2>" + errPath + " < " + input);
    std::ifstream in(errPath);
    return Output{
        r.exitCode, r.output,
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// -c with the program loaded first.
Output script(const std::vector<uint8_t>& program, const std::string& name,
              const std::string& commands, const std::string& more = "") {
    return tlvdbg(more + " -c \"LOAD " + hexFile(name, program) + "; " + commands + "\"");
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text between the echo of a command and the next one.
std::string after(const std::string& output, const std::string& command) {
    const size_t at = output.find("> " + command + "\n");
    if (at == std::string::npos) return "";
    const size_t from = at + command.size() + 3;
    const size_t next = output.find("\n> ", from);
    return output.substr(from, next == std::string::npos ? std::string::npos : next + 1 - from);
}

TEST(TlvdbgStops, twoWriteBreakpointsAtOnce) {
    // Same space: one comparator; the older one goes, and the user is told.
    Output r = script(kThreeWrites, "writes",
                      "BS WRITE X:0x0003; BS WRITE X:0x0005; BL; G; BS WRITE D:0x31; G");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Breakpoint 0 (WRITE X:0x0003) deleted")) << r.out;
    EXPECT_EQ(after(r.out, "BL"), "  0: (E) WRITE X:0x0005\n");
    // Two spaces: the first write reached stops the run, then the other.
    const size_t first = r.out.find("Stopped at C:0x000A");
    const size_t second = r.out.find("Stopped at C:0x000D");
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_TRUE(contains(r.out, "Cause: access breakpoint 0, WRITE X:0x0005, value 0x01")) << r.out;
    // The probe does not say which comparator fired: both armed ones are
    // named as candidates, the one whose value the run changed marked.
    EXPECT_TRUE(contains(r.out,
                         "Cause: access breakpoint 0 or 1 (the target does not say which one): "
                         "0: WRITE X:0x0005, value 0x01; 1: WRITE D:0x31, value 0x01, changed\n"))
        << r.out;
}

TEST(TlvdbgStops, resetThenRegistersShowTheResetState) {
    Output r = script(kCountToThree, "count",
                      "T 4; RESET; R; R r0 = 1; U $; E D:0xE0 = 0x55; R r1 = 2; RESET; P");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(after(r.out, "R"), "PC=0x0000")) << r.out;
    EXPECT_TRUE(contains(after(r.out, "R"), "sp=0x07")) << r.out;
    // The edit of r0 writes back the reset registers, not those before it.
    EXPECT_TRUE(contains(after(r.out, "R r0 = 1"), "r0=0x01")) << r.out;
    EXPECT_TRUE(contains(after(r.out, "R r0 = 1"), "PC=0x0000")) << r.out;
    EXPECT_TRUE(contains(after(r.out, "U $"), "  C:0x0000 05 30")) << r.out;
    EXPECT_TRUE(contains(after(r.out, "R r1 = 2"), "a=0x55")) << r.out;
    EXPECT_TRUE(contains(after(r.out, "P"), "Stopped at C:0x0002")) << r.out;
}

TEST(TlvdbgStops, commandBreakpointRunsItsCommandAtEachHit) {
    Output r = script(kCountToThree, "count", "BS 2, \\\"D D:0x30,0x30\\\"; BS 7; G");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string run = after(r.out, "G");
    const size_t one = run.find("D:0x30  01");
    const size_t two = run.find("D:0x30  02");
    const size_t three = run.find("D:0x30  03");
    const size_t stop = run.find("Stopped at C:0x0007");
    ASSERT_NE(one, std::string::npos) << run;
    ASSERT_NE(two, std::string::npos) << run;
    ASSERT_NE(three, std::string::npos) << run;
    EXPECT_TRUE(one < two && two < three && three < stop) << run;
    EXPECT_FALSE(contains(run, "D:0x30  04")) << run;
    EXPECT_TRUE(contains(run, "Cause: breakpoint 1 at C:0x0007, count 1")) << run;
}

TEST(TlvdbgStops, commandBreakpointShowsTheRegistersOfEachHit) {
    // Two calls deep the stack has grown by four bytes.
    Output r = script(calls(), "calls", "R; BS 0x20, \\\"R\\\"; BS 3; G");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string run = after(r.out, "G");
    EXPECT_TRUE(contains(run, "sp=0x0b")) << run;
    EXPECT_TRUE(contains(run, "PC=0x0020")) << run;
}

TEST(TlvdbgStops, endAndStartArmTheBreakpointsAgain) {
    Output r = script(kCountToThree, "count", "BS 7; END; START; G; U 0; D C:0,3", "--timeout 20");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(after(r.out, "G"), "Cause: breakpoint 0 at C:0x0007")) << r.out;
    // The new session has the program in its code view again.
    EXPECT_TRUE(contains(after(r.out, "U 0"), "C:0x0000 05 30")) << r.out;
    EXPECT_TRUE(contains(after(r.out, "D C:0,3"), "C:0x0000  05 30 E5 30")) << r.out;
}

// A restart puts the simulator's PC back at the reset address, so the run
// after it stops again at the breakpoint the last run stopped on (it used
// to go on from that breakpoint and run past it to the program's end).
TEST(TlvdbgStops, aRestartedSimulatorRunsFromTheResetToTheBreakpointAgain) {
    const std::string program = hexFile("restart", calls());
    for (const std::string& restart :
         {std::string("END; START"), "LOAD " + program, std::string("RESET")}) {
        Output r =
            tlvdbg("--simulator -c \"LOAD " + program + "; BS 0x10; G; " + restart + "; R; G\"");
        ASSERT_EQ(r.exitCode, 0) << restart << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(after(r.out, "R"), "PC=0x0000")) << restart << "\n" << r.out;
        const std::string again = r.out.substr(r.out.rfind("> G\n"));
        EXPECT_TRUE(contains(again, "Cause: breakpoint 0 at C:0x0010")) << restart << "\n" << r.out;
    }
}

TEST(TlvdbgStops, registerValuesMustFitTheRegister) {
    const struct {
        const char* edit;
        const char* shown;  // nullptr: refused
    } cases[] = {
        {"R r0 = 0x1FF", nullptr},      {"R r0 = 0xFF", "r0=0xff"},
        {"R dptr0 = 0x10000", nullptr}, {"R dptr0 = 0xFFFF", "dptr0=0xffff"},
        {"R cy = 2", nullptr},          {"R cy = 1", "cy=1"},
        {"R rs = 4", nullptr},          {"R rs = 3", "rs=3"},
        {"R PC = 0x10000", nullptr},    {"R PC = 0x1234", "PC=0x1234"},
    };
    for (const auto& c : cases) {
        Output r = tlvdbg(std::string("-c \"") + c.edit + "\"");
        SCOPED_TRACE(c.edit);
        if (c.shown == nullptr) {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_TRUE(contains(r.err, "*** Value out of range")) << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_TRUE(contains(after(r.out, c.edit), c.shown)) << r.out;
        }
    }
}

TEST(TlvdbgStops, everyStopNamesItsCause) {
    const struct {
        std::vector<uint8_t> program;
        const char* commands;
        const char* last;  // the command whose stop is checked
        const char* cause;
    } cases[] = {
        {kCountToThree, "T", "T", "Cause: step"},
        {kCountToThree, "T 3", "T 3", "Cause: 3 steps"},
        {kCountToThree, "BS 2, 2; G", "G", "Cause: breakpoint 0 at C:0x0002, count 2"},
        {kCountToThree, "G 7", "G 7", "Cause: reached the go-until address C:0x0007"},
        {calls(), "P", "P", "Cause: step over the call (to C:0x0003)"},
        {calls(), "BS 0x20; G; OUT", "OUT", "Cause: return from the function (to C:0x0015)"},
        {calls(), "BS 0x20; G; OUT; OUT", "OUT; OUT",
         "Cause: return from the function (to C:0x0003)"},
    };
    for (const auto& c : cases) {
        Output r = script(c.program, "causes", c.commands);
        ASSERT_EQ(r.exitCode, 0) << c.commands << "\n" << r.out << r.err;
        const std::string last = c.last;
        const std::string shown =
            last == "OUT; OUT" ? r.out.substr(r.out.rfind("> OUT")) : after(r.out, last);
        EXPECT_TRUE(contains(shown, c.cause)) << c.commands << "\n" << r.out;
    }
}

// The same stops on both targets: OUT stops at a breakpoint on its way, and
// G to the address of the PC goes round to it again.
TEST(TlvdbgStops, runsStopWhereTheyShouldOnBothTargets) {
    const struct {
        std::vector<uint8_t> program;
        const char* commands;
        const char* shown;  // in what the last command printed
    } cases[] = {
        {calls(), "BS 0x10; BS 0x20; G; OUT", "Cause: breakpoint 1 at C:0x0020, count 1"},
        {kCountToThree, "G 2; G 2", "Cause: reached the go-until address C:0x0002"},
        {kCountToThree, "G 2; G 2; D D:0x30,0x30", "D:0x30  02"},
    };
    for (const char* target : {"--emulated", "--simulator"}) {
        for (const auto& c : cases) {
            Output r = script(c.program, "both", c.commands, target);
            ASSERT_EQ(r.exitCode, 0) << target << " " << c.commands << "\n" << r.out << r.err;
            const std::string commands = c.commands;
            const std::string last = commands.substr(commands.rfind("; ") + 2);
            const std::string shown = r.out.substr(r.out.rfind("> " + last + "\n"));
            EXPECT_TRUE(contains(shown, c.shown)) << target << " " << c.commands << "\n" << r.out;
        }
    }
}

TEST(TlvdbgStops, batchRunThatNeverStopsEndsAtTheTimeout) {
    Output r = script(kSpin, "spin", "G; R", "--timeout 1");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "*** The run did not stop within 1 s")) << r.err;
    EXPECT_TRUE(contains(r.out, "Cause: no stop within 1 s")) << r.out;
    EXPECT_FALSE(contains(r.out, "> R\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Session ended.")) << r.out;
}

// A refused command writes its error to standard error (where a whole line is
// given, with the text as it always was), and the script ends with exit code 1.
TEST(TlvdbgStops, failingCommandsExitWithOneAndTellStderr) {
    const struct {
        const char* commands;
        const char* message;
    } cases[] = {
        {"BS nowhere", "*** Bad address: nowhere"},
        {"BS X:0x10",
         "*** An execution breakpoint needs a code address (for data use BS "
         "READ|WRITE|READWRITE)\n"},
        {"BS WRITE C:0x10", "needs an X:, D: or I: address"},
        {"BS WRITE X:0x10 == 300", "*** Bad compare value: 300"},
        {"BK 3", "*** No breakpoint 3"},
        {"T 0", "*** Bad step count: 0 (1 to 65535)\n"},
        {"G nowhere", "*** Bad address: nowhere"},
        {"SYMBOLS /nonexistent/x.ihx", "*** Cannot read symbols"},
        {"D", "*** Usage: D"},
        {"OUT 3", "*** OUT takes no arguments"},
        {"E D:0x30 = 300", "*** Not a byte value: 300"},
        {"R nosuch = 1", "*** Usage: R"},
        {"MENU 9", "*** No menu entry 9"},
        {"FROB", "*** Unknown command: FROB"},
        {"LIST", "*** No source line at the PC; use LIST <file>:<line> or LIST <function>\n"},
        {"U zz", "*** Bad address: zz\n"},
        {"E C:0 = 0x100", "*** Not a byte value: 0x100\n"},
        {"HISTORY 0", "*** HISTORY takes a count from 1 to 1024.\n"},
        {"MENU 99", "*** No menu entry 99.\n"},
        {"SIN x", "*** Usage: SIN \"text\" (C escapes such as \\n allowed)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        Output r = tlvdbg(std::string("-c \"") + c.commands + "; BL\"");
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(contains(r.out, "***")) << r.out;
        EXPECT_FALSE(contains(r.out, "> BL")) << "the script went on\n" << r.out;
    }
}

TEST(TlvdbgStops, nothingIsDisassembledBeforeAProgramIsLoaded) {
    Output r = tlvdbg("-c \"RESET; U 0\"");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("  C:0x"), r.out.find("> U 0\n") + 6) << r.out;
}

TEST(TlvdbgStops, refreshWindowsShowsTheRegistersAgain) {
    Output r = tlvdbg("-c \"MENU 2\"");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(after(r.out, "MENU 2"), "Regs: r0=")) << r.out;
}

TEST(TlvdbgStops, enterRepeatsStepsAndDisplayGoesOn) {
    const std::string input = tempPath("input.txt");
    std::ofstream(input) << "LOAD " << hexFile("count", kCountToThree)
                         << "\nT\n\nD D:0x30,0x31\n\nEXIT\n";
    Output r = tlvdbg("", input);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Stopped at C:0x0002")) << r.out;
    EXPECT_TRUE(contains(r.out, "Stopped at C:0x0004")) << r.out;
    EXPECT_TRUE(contains(r.out, "D:0x32  ")) << r.out;
}

// Ctrl-C at the prompt cancels the line; the program and its session live on.
TEST(TlvdbgStops, ctrlCAtThePromptKeepsTheSession) {
    testsupport::InteractiveChild child({TLVDBG_PATH, "--virtual-clock"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor("tlvdbg> ")) << child.output;
    child.signal(SIGINT);
    child.signal(SIGINT);
    ASSERT_TRUE(child.type("FEATURES\nEXIT\n"));
    EXPECT_EQ(child.finish(), 0) << child.output;
    const std::string& output = child.output;
    EXPECT_TRUE(contains(output, "0x0201 memory while running")) << output;
    EXPECT_TRUE(contains(output, "Session ended.")) << output;
}

}  // namespace
