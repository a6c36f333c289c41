// tlvdbg in batch mode at source level on the sieve and shapes examples: a
// line breakpoint stops at the line's first address, PS reaches the next
// line, TS enters a static function, "?" prints what D shows at the
// variable's place, BT names the callers, LIST shows the source.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "symbols/symbol_table.h"
#include "tests/hosts/source_level/source_text.h"
#include "tests/support/examples_view.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

// Shared by tlvdbgOnProbe and the Enter test so every run here starts the emulator with the same
// settings; the quoted part is passed on to tlvdbg as one argument.
constexpr char kProbeOptions[] = "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000";

// The whole command string goes inside one pair of double quotes after -c, so the commands must
// hold no double quote. Standard error is folded into the output, and standard input is /dev/null,
// so a command that reads input sees end of file.
testsupport::CommandRun tlvdbgOnProbe(const std::string& commands) {
    return testsupport::runCommand(std::string(TLVDBG_PATH) + " " + kProbeOptions +
                                   " --source-dir " + EXAMPLES_SOURCE_DIR + " -c \"" + commands +
                                   "\" 2>&1 < /dev/null");
}

// Upper-case and zero-padded to the given width, the same form tlvdbg prints after "C:" or "X:".
// For example, hex(0x1A, 4) gives "0x001A".
std::string hex(unsigned value, int digits) {
    // 16 bytes hold "0x", up to eight digits for any unsigned value and the terminating null.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

using testsupport::contains;
using testsupport::lineOf;

// The bytes D prints on the line for one address ("D:0x06  04 00  ...").
std::string dumpedBytes(const std::string& output, const std::string& address) {
    // Example: for the line "D:0x06  04 00  ..." and address "D:0x06", the rest after the two
    // spaces is "04 00  ...". Cutting it at the next double space gives "04 00". If no line starts
    // with the address, the result is "".
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests for a prefix. The two spaces after the address keep "D:0x06"
        // from matching a line that starts with a longer address.
        if (line.rfind(address + "  ", 0) != 0) continue;
        const std::string rest = line.substr(address.size() + 2);
        return rest.substr(0, rest.find("  "));
    }
    return "";
}

// The text after "<expression> = " up to the next blank.
std::string printedValue(const std::string& output, const std::string& expression) {
    // The leading newline makes the expression start a line. The indented watch line "  flags[4] =
    // 1" therefore never matches "flags[4]". For "\ncount = 4 (0x0004)", the result is "4". If no
    // blank follows, find returns npos and substr takes the rest of the output.
    const std::string key = "\n" + expression + " = ";
    const size_t at = output.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return output.substr(start, output.find(' ', start) - start);
}

class SourceLevel : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program path comes from the test's view of the examples. The skip check looks for
        // sieve.cdb directly under EXAMPLES_DIR.
        sieve = (testsupport::examplesView(EXAMPLES_DIR) / "sieve.ihx").string();
        if (!fs::exists(fs::path(EXAMPLES_DIR) / "sieve.cdb"))
            GTEST_SKIP() << "SDCC examples were not built";
        // Expected addresses and variable places are read from this table, so the tests hold no
        // fixed addresses.
        ASSERT_TRUE(table.load(sieve, nullptr));
    }
    // The lowest address among the line's own records.
    unsigned firstAddress(const std::string& file, unsigned line) {
        // 0xFFFFFFFF is the "none found" sentinel. Records marked assembler are skipped, so only C
        // line records count. A missing line is reported by EXPECT_NE, but the sentinel is still
        // returned.
        unsigned found = 0xFFFFFFFF;
        for (const symbols::LineRecord& r : table.lines())
            if (!r.assembler && table.fileName(r.file) == file && r.line == line)
                found = std::min(found, r.address);
        EXPECT_NE(found, 0xFFFFFFFFu) << file << ":" << line;
        return found;
    }
    std::string sieve;
    symbols::SymbolTable table;
};

TEST_F(SourceLevel, lineBreakpointStopsAtTheLinesFirstAddressAndPsReachesTheNextLine) {
    const unsigned count = lineOf("sieve.c", "count++;");
    const unsigned checksum = lineOf("sieve.c", "checksum = (checksum");
    // PS is expected to land on the very next source line, so the two statements must sit on
    // adjacent lines.
    ASSERT_EQ(checksum, count + 1);
    const auto r =
        tlvdbgOnProbe("LOAD " + sieve + "; BS sieve.c:" + std::to_string(count) + "; G; PS");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Everything after the stop is searched, so the PS checks below cannot match output printed
    // before the breakpoint was hit.
    const size_t stop = r.output.find("Stopped at C:" + hex(firstAddress("sieve.c", count), 4));
    ASSERT_NE(stop, std::string::npos) << r.output;
    const std::string afterStop = r.output.substr(stop);
    EXPECT_TRUE(contains(afterStop, "sieve() at sieve.c:" + std::to_string(count) + "\n=>   " +
                                        std::to_string(count) + "          count++;"))
        << afterStop;
    const size_t step = afterStop.find("> PS");
    ASSERT_NE(step, std::string::npos);
    EXPECT_TRUE(contains(afterStop.substr(step),
                         "Stopped at C:" + hex(firstAddress("sieve.c", checksum), 4)))
        << afterStop;
    EXPECT_TRUE(contains(afterStop.substr(step), "sieve() at sieve.c:" + std::to_string(checksum)));
}

// The ", 5" on BS makes the fifth pass stop. By then count holds 4.
TEST_F(SourceLevel, printedVariablesAgreeWithTheMemoryDisplay) {
    // The fifth prime found: count holds 4, and 4's flag is set by then.
    const unsigned count = lineOf("sieve.c", "count++;");
    const symbols::Variable* c = table.findVariable("count", table.findFunction("sieve"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->space, symbols::Space::Register);
    // count lives in R6 and R7, which tlvdbg reports as bank 0 at D:0x06. So "D D:0x06,0x07" shows
    // the low byte first: "04 00" for 4.
    ASSERT_EQ(c->registers, (std::vector<std::string>{"r6", "r7"}));
    const symbols::Variable* flags = table.findVariable("flags", nullptr);
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->space, symbols::Space::Xdata);
    // Both flag addresses are in xdata, written with four hex digits to match D's output.
    const std::string flag3 = "X:" + hex(flags->address + 3, 4);
    const std::string flag4 = "X:" + hex(flags->address + 4, 4);
    const auto r =
        tlvdbgOnProbe("LOAD " + sieve + "; BS sieve.c:" + std::to_string(count) +
                      ", 5; G; ? count; D D:0x06,0x07; ? flags[3]; D " + flag3 + "," + flag3 +
                      "; ? flags[4]; D " + flag4 + "," + flag4 + "; WATCH flags[4]; TS");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(printedValue(r.output, "count"), "4");
    EXPECT_EQ(dumpedBytes(r.output, "D:0x06"), "04 00");
    EXPECT_TRUE(contains(
        r.output, "(unsigned int, in R6R7 of bank 0 (D:0x06), shared with i, may be stale)"));
    EXPECT_EQ(printedValue(r.output, "flags[3]"), "0");
    EXPECT_EQ(dumpedBytes(r.output, flag3), "00");
    EXPECT_TRUE(contains(r.output, "(unsigned char, " + flag3 + ")"));
    EXPECT_EQ(printedValue(r.output, "flags[4]"), "1");
    EXPECT_EQ(dumpedBytes(r.output, flag4), "01");
    // A watch is printed at the stop after the step.
    const size_t step = r.output.find("> TS");
    ASSERT_NE(step, std::string::npos);
    // Searching only after "> TS" shows the watch value is printed at the stop that follows the
    // step, not when WATCH is entered.
    EXPECT_TRUE(contains(r.output.substr(step), "  flags[4] = 1 (0x01)")) << r.output.substr(step);
}

TEST_F(SourceLevel, tsEntersAStaticFunctionAndBtNamesItsCallers) {
    const unsigned call = lineOf("sieve.c", "strike(i);");
    const auto r = tlvdbgOnProbe("LOAD " + sieve + "; BS sieve.c:" + std::to_string(call) +
                                 "; G; TS; BT; LIST; PS; BS strike; BL; ? prime");
    // Exit code 1 is expected because the last command, "? prime", fails.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const size_t ts = r.output.find("> TS");
    ASSERT_NE(ts, std::string::npos);
    const std::string after = r.output.substr(ts);
    const symbols::Function* strike = table.findFunction("strike");
    ASSERT_NE(strike, nullptr);
    // TS stops at the first statement, past the entry.
    const unsigned first = lineOf("sieve.c", "for (j = prime + prime;");
    const unsigned body = firstAddress("sieve.c", first);
    // The first statement's address must lie past strike's entry address, so TS has to move past
    // the entry code.
    EXPECT_GT(body, strike->start);
    EXPECT_TRUE(contains(after, "Stopped at C:" + hex(body, 4) + ": ")) << after;
    EXPECT_TRUE(contains(
        after, "#0  C:" + hex(body, 4) + "  strike() at sieve.c:" + std::to_string(first) + "\n"));
    EXPECT_TRUE(contains(after, "#1  C:")) << after;
    EXPECT_TRUE(contains(after, "sieve() at sieve.c:" + std::to_string(call) + "\n#2  C:"));
    EXPECT_TRUE(
        contains(after, "main() at sieve.c:" + std::to_string(lineOf("sieve.c", "sieve();"))));
    EXPECT_TRUE(contains(after, "=>   " + std::to_string(first)));
    // SDCC writes no records for the locals of a function that calls none.
    EXPECT_TRUE(contains(after,
                         "*** unknown name prime in strike() (the debug file lists no "
                         "locals of strike)"));
    // BL lists the breakpoint set by "BS strike" at the function's start, with count 1.
    EXPECT_TRUE(contains(after, "C:" + hex(strike->start, 4) + " (strike), count 1"));
}

// Enter on an empty line goes on with the listing in the same form: after
// U /s, with the C lines.
TEST_F(SourceLevel, enterAfterMixedDisassemblyGoesOnWithTheCLines) {
    // The commands go through a file on standard input rather than -c, because the repeat is
    // triggered by a blank line. The blank line between "U /s main" and EXIT is that Enter.
    const fs::path input = fs::path(::testing::TempDir()) / "enter_after_u_s.txt";
    std::ofstream(input) << "LOAD " << sieve << "\nU /s main\n\nEXIT\n";
    const auto r =
        testsupport::runCommand(std::string(TLVDBG_PATH) + " " + kProbeOptions + " --source-dir " +
                                EXAMPLES_SOURCE_DIR + " < " + input.string() + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // "> \n" is the prompt followed by the empty input line. The repeated listing starts there.
    const size_t repeat = r.output.find("> \n");
    ASSERT_NE(repeat, std::string::npos) << r.output;
    // If "> EXIT" is missing, the length becomes huge and substr keeps the rest of the output.
    const std::string repeated = r.output.substr(repeat, r.output.find("> EXIT") - repeat);
    EXPECT_TRUE(contains(
        repeated, "\nsieve.c:" + std::to_string(lineOf("sieve.c", "serial_putdec(prime_count);")) +
                      "      serial_putdec"))
        << repeated;
}

TEST_F(SourceLevel, badSourceRequestsSayWhatIsWrong) {
    struct Case {
        const char* command;
        const char* message;
    };
    // Each case runs in its own tlvdbg process, so each exit code of 1 comes from that case's
    // command alone.
    const Case cases[] = {
        {"BS nowhere.c:3", "*** no line records for nowhere.c"},
        {"BS sieve.c:999", "*** sieve.c has no code at or after line 999"},
        {"? nothing", "*** unknown name nothing"},
        {"? flags[5000]", "*** index 5000 is past the end (4096 elements)"},
        {"? checksum.x", "*** x: not a structure"},
        {"TS", "*** No source line at C:0x0000"},
        {"LIST nothing", "*** No function with source lines: nothing"},
    };
    for (const Case& c : cases) {
        const auto r = tlvdbgOnProbe("LOAD " + sieve + "; " + c.command);
        EXPECT_EQ(r.exitCode, 1) << c.command << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << c.command << "\n" << r.output;
    }
}

TEST_F(SourceLevel, structuresPointersAndFloatsOfTheTwoModuleProgram) {
    const std::string shapes = (testsupport::examplesView(EXAMPLES_DIR) / "shapes.ihx").string();
    const auto r =
        tlvdbgOnProbe("LOAD " + shapes +
                      "; G marker; ? shapes[1].corner; ? origin.y; ? *tally; ? total_area; "
                      "? scale; ? depth; ? uses; ? name[0]; LIST scale.c:9");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "shapes[1].corner = {x = 11, y = 21}  (struct point, D:0x"));
    EXPECT_TRUE(contains(r.output, "origin.y = 2 (0x0002)  (int, D:0x"));
    EXPECT_TRUE(contains(r.output, "*tally = 600 (0x00000258)  (long, X:0x"));
    EXPECT_TRUE(contains(r.output, "total_area = 600 (0x00000258)  (long, X:0x"));
    EXPECT_TRUE(contains(r.output, "scale = 1.5  (float, D:0x"));
    EXPECT_TRUE(contains(r.output, "depth = 9 (0x09)  (unsigned char, I:0x"));
    EXPECT_TRUE(contains(r.output, "uses = 1 (0x0001)  (unsigned int, X:0x"));
    EXPECT_TRUE(contains(r.output, "name[0] = 115 (0x73 's')  (unsigned char, C:0x"));
    EXPECT_TRUE(contains(r.output, "      9      uses++;"));
}

TEST_F(SourceLevel, demoScriptRunsToItsEnd) {
    std::ifstream in(DEMO_SOURCE_SCRIPT);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    // The program as the test's own view of the examples shows it.
    const std::string from = "build/default/examples",
                      to = testsupport::examplesView(EXAMPLES_DIR).string();
    // Each found path is replaced in place. at then moves past the replacement, so a replacement
    // that itself contains the original path is not replaced again.
    for (size_t at = 0; (at = script.find(from, at)) != std::string::npos; at += to.size())
        script.replace(at, from.size(), to);
    const fs::path copy = fs::path(::testing::TempDir()) / "demo_source.tlv";
    std::ofstream(copy) << script;
    // As the demo runs it: the program goes into flash.
    const auto r = testsupport::runCommand(std::string(TLVDBG_PATH) + " --virtual-clock" +
                                           " --source-dir " + EXAMPLES_SOURCE_DIR + " --script " +
                                           copy.string() + " 2>&1 < /dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "=>   34          count++;")) << r.output;
    EXPECT_TRUE(contains(r.output, "prime_count = 564 (0x0234)")) << r.output;
    EXPECT_FALSE(contains(r.output, "buffering")) << "BT reads only code of known functions";
}

}  // namespace
