// C expressions in tlvdbg at a fixed stop of the SDCC examples, on the
// driver and on the simulator: values as C computes them at the 8051's
// widths, printed values against the raw bytes D shows, errors that point
// at the token, SET into each space, and breakpoints with conditions.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/examples_view.h"
#include "tests/support/run_command.h"
#include "tests/support/source_lines.h"

namespace {

namespace fs = std::filesystem;

struct TargetOptions {
    const char* name;
    const char* options;
};
// Index 0 runs on the driver with code RAM emulated and index 1 on the simulator; the tests below
// use kTargets[1] for checks made on the simulator alone, and the first test compares the answers
// of both entries line by line.
constexpr TargetOptions kTargets[] = {
    {"driver", "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000"},
    {"simulator", "--simulator --virtual-clock"},
};

// Runs one batch (-c) with standard error merged into standard output and standard input from
// /dev/null, so nothing waits for typing. The commands sit inside shell double quotes, so a "$" in
// them must reach the shell as "\$", as the $pc test writes it.
testsupport::CommandRun tlvdbg(const TargetOptions& target, const std::string& commands) {
    return testsupport::runCommand(std::string(TLVDBG_PATH) + " " + target.options +
                                   " --quiet --source-dir " + EXAMPLES_SOURCE_DIR + " -c \"" +
                                   commands + "\" 2>&1 < /dev/null");
}

// One session fed on standard input, a command a line: a failing command
// shows its message and the session goes on, where a batch (-c) would end.
testsupport::CommandRun tlvdbgSession(const TargetOptions& target,
                                      const std::vector<std::string>& lines) {
    // The input file is named after the running test and the target, so the two targets of one
    // test write different files in the shared temporary folder.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path input =
        fs::path(::testing::TempDir()) / (std::string(test->name()) + "-" + target.name + ".txt");
    {
        // The inner block closes the stream, and so flushes the lines, before tlvdbg reads the
        // file.
        std::ofstream out(input);
        for (const std::string& line : lines) out << line << "\n";
    }
    // The file is its standard input and the output is taken whole with standard error merged; the
    // path is quoted because the temporary folder may contain spaces.
    auto r = testsupport::runCommand(std::string(TLVDBG_PATH) + " " + target.options +
                                     " --quiet --batch --source-dir " + EXAMPLES_SOURCE_DIR +
                                     " 2>&1 < \"" + input.string() + "\"");
    fs::remove(input);
    return r;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The output line that answers "? expression", without "expression = ".
std::string answer(const std::string& output, const std::string& command,
                   const std::string& expression) {
    // The key is the echo of the command followed by the line that starts the answer. For "? /x
    // scale" with expression "scale" it is "> ? /x scale\nscale = ", so an answer printed by
    // another command is never picked. When the key is absent the result is "", and the caller's
    // comparison then fails on an empty value.
    const std::string key = "> " + command + "\n" + expression + " = ";
    const size_t at = output.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    // With no newline after the answer, find gives npos, and substr then takes the rest of the
    // output.
    return output.substr(start, output.find('\n', start) - start);
}

// The value part of an answer: up to the "  (type, where)".
std::string valueOf(const std::string& line) {
    // rfind takes the last double space before "(", so a value holding a single-spaced "("
    // survives: "23 (0x0017)  (int, D:0x..)" gives "23 (0x0017)". A line without "  (" comes back
    // whole.
    return line.substr(0, line.rfind("  ("));
}

class Expressions : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp skips the body of every test of the fixture when the SDCC examples'
    // debug file is absent.
    void SetUp() override {
        if (!fs::exists(fs::path(EXAMPLES_DIR) / "shapes.cdb"))
            GTEST_SKIP() << "SDCC examples were not built";
    }
    static std::string program(const char* name) {
        return (testsupport::examplesView(EXAMPLES_DIR) / (std::string(name) + ".ihx")).string();
    }
    // Stopped in marker(), after main has filled its structures.
    static std::string atMarker() { return "LOAD " + program("shapes") + "; BS marker; G"; }
    // The same start as atMarker, one command a line, for tlvdbgSession, which reads its commands
    // from standard input.
    static std::vector<std::string> atMarkerLines() {
        return {"LOAD " + program("shapes"), "BS marker", "G"};
    }
    // "*** message (column n)" with the expression and a caret under column n.
    static std::string pointedError(const std::string& message, const std::string& expression,
                                    unsigned column) {
        // The column counts from 1 and the caret sits under the 4-space-indented expression at
        // column - 1 more spaces. For "1 +" at column 4 that gives "    1 +" and then seven spaces
        // and "^". Every caller passes a column of at least 1.
        return "*** " + message + " (column " + std::to_string(column) + ")\n    " + expression +
               "\n    " + std::string(column - 1, ' ') + "^\n";
    }
};

// The expression is as typed after "? ", format prefix included. The value is the answer's text
// before its "  (type, where)".
struct Case {
    const char* expression;
    const char* value;
};

// What main of shapes.c leaves: origin {1, 2}, shapes[i] = {i, i, i, {10 + i,
// 20 + i}}, total_area 600, scale 1.5, depth 9, calls 3, label = name.
constexpr Case kValues[] = {
    {"origin", "{x = 1, y = 2}"},
    {"shapes[1]", "{kind = 1, origin_x = 1, origin_y = 1, corner = {x = 11, y = 21}}"},
    {"/x shapes[2].corner", "{x = 0xc, y = 0x16}"},
    {"shapes[1].corner.x * 2 + 1", "23 (0x0017)"},
    {"shapes[origin.x + 1].kind", "2 (0x02)"},
    {"(shapes + 1)->corner.y", "21 (0x0015)"},
    {"(&shapes[2])->origin_x", "2 (0x0002)"},
    {"*tally", "600 (0x00000258)"},
    {"total_area / 7", "85 (0x00000055)"},
    {"total_area % 7", "5 (0x00000005)"},
    {"-total_area", "-600 (0xFFFFFDA8)"},
    {"scale * 2", "3"},
    {"(int)(scale * 3)", "4 (0x0004)"},
    {"(float)1 / 3", "0.333333343"},
    {"/x scale", "0x3fc00000"},
    {"depth", "9 (0x09)"},
    {"name", "\"shapes\""},
    {"/c name[1]", "104 'h'"},
    {"label[1]", "104 (0x68 'h')"},
    {"*label", "115 (0x73 's')"},
    {"label == name", "1 (0x0001)"},
    {"tally == &total_area", "1 (0x0001)"},
    {"&shapes[2] - &shapes[0]", "2 (0x0002)"},
    {"sizeof(struct shape)", "9 (0x0009)"},
    {"sizeof shapes", "27 (0x001B)"},
    {"(unsigned char)300", "44 (0x2C ',')"},
    {"(char)-1 < 0", "1 (0x0001)"},
    {"(unsigned char)-1 < 0", "0 (0x0000)"},
    {"-1 < 0u", "0 (0x0000)"},
    {"-1L < 0u", "1 (0x0001)"},
    {"32767 + 1", "-32768 (0x8000)"},
    {"40000", "40000 (0x00009C40)"},
    {"0xFFFF", "65535 (0xFFFF)"},
    {"200 * 200", "-25536 (0x9C40)"},
    {"200L * 200", "40000 (0x00009C40)"},
    {"1 << 15", "-32768 (0x8000)"},
    {"0x8000 >> 15", "1 (0x0001)"},
    {"(int)0x8000 >> 15", "-1 (0xFFFF)"},
    {"7 & 3 | 8 ^ 1", "11 (0x000B)"},
    {"!origin.x", "0 (0x0000)"},
    {"~origin.x", "-2 (0xFFFE)"},
    {"origin.x == 1 && origin.y == 2", "1 (0x0001)"},
    {"origin.x == 2 || calls == 3", "1 (0x0001)"},
    {"0 && 1 / 0", "0 (0x0000)"},
    {"calls > 2 ? 'y' : 'n'", "121 (0x0079)"},
    {"'A' + 1", "66 (0x0042)"},
    {"'\\x41'", "65 (0x41 'A')"},
    {"010 + 0b101", "13 (0x000D)"},
    {"1.5e1f", "15"},
    {"/d 0xFFFFu", "-1"},
    {"/b calls", "11"},
    {"/x -1", "0xffff"},
    {"/c 321", "65 'A'"},
    {"/c 200", "-56 '\\310'"},
    {"/c (unsigned char)200", "200 '\\310'"},
    {"TMOD", "32 (0x20 ' ')"},
    {"PSW & 0x18", "0 (0x0000)"},
};

// One script asks every expression, and it runs once on each target.
TEST_F(Expressions, valuesFollowCsRulesAtThe8051sWidthsOnBothTargets) {
    std::string script = atMarker();
    for (const Case& c : kValues) script += std::string("; ? ") + c.expression;
    std::vector<std::string> answers[2];
    for (size_t t = 0; t < 2; ++t) {
        const auto r = tlvdbg(kTargets[t], script);
        EXPECT_EQ(r.exitCode, 0) << kTargets[t].name << "\n" << r.output;
        for (const Case& c : kValues) {
            std::string e = c.expression;
            // The echoed answer line shows the expression without its format, so "/x scale" is
            // looked up as "scale". This relies on each format being two characters and a space.
            if (e[0] == '/') e = e.substr(3);
            const std::string line = answer(r.output, std::string("? ") + c.expression, e);
            EXPECT_EQ(valueOf(line), c.value) << kTargets[t].name << ": ? " << c.expression;
            // The whole line is kept, type and place included, so the comparison of the two
            // targets below also covers those parts.
            answers[t].push_back(line);
        }
    }
    EXPECT_EQ(answers[0], answers[1]) << "the two targets print alike";
}

TEST_F(Expressions, pointersAndFunctionsShowTheirSpaceAndSymbol) {
    // Only the simulator is asked. Each pointer answer must name the symbol it points at in angle
    // brackets, and the checks also cover its pointed-to string, its type and the address space it
    // points into.
    const auto r = tlvdbg(kTargets[1], atMarker() +
                                           "; ? label; ? tally; ? &origin; ? &depth; ? "
                                           "marker; ? (char __code *)name + 2");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(answer(r.output, "? label", "label"),
                         " <name> \"shapes\"  (unsigned "
                         "char *, D:0x"))
        << r.output;
    EXPECT_TRUE(contains(answer(r.output, "? tally", "tally"), "X:0x"));
    EXPECT_TRUE(contains(answer(r.output, "? tally", "tally"), " <total_area>  (long __xdata *"));
    EXPECT_TRUE(contains(answer(r.output, "? &origin", "&origin"),
                         " <origin>  (struct point "
                         "__data *)"));
    EXPECT_TRUE(contains(answer(r.output, "? &depth", "&depth"), "I:0x"));
    EXPECT_TRUE(contains(answer(r.output, "? marker", "marker"), " <marker>  (void ()"));
    EXPECT_TRUE(contains(answer(r.output, "? (char __code *)name + 2", "(char __code *)name + 2"),
                         " <name+2> \"apes\"  (char __code *)"));
}

// Bytes of one type as the console names it.
unsigned sizeOfType(const std::string& type) {
    // Pointer checks come before the size words, so "long __xdata *" counts 2 bytes and not 4. A
    // pointer into __xdata or __code is 2 bytes, one with another "__" qualifier is 1, and an
    // unqualified pointer such as "unsigned char *" is 3. Otherwise long and float are 4, char is
    // 1, and anything else is 2.
    if (contains(type, "__xdata *") || contains(type, "__code *")) return 2;
    if (contains(type, "*")) return contains(type, "__") ? 1 : 3;
    if (contains(type, "long") || contains(type, "float")) return 4;
    if (contains(type, "char")) return 1;
    return 2;
}

// The first run prints each scalar in hex with its type and place. The second run dumps those same
// bytes with D, and each value is rebuilt from them and compared.
TEST_F(Expressions, printedValuesAreTheBytesDShowsAtTheVariablesPlace) {
    struct Stop {
        std::string start;
        std::vector<std::string> scalars;
    };
    const std::vector<std::string> records = {
        "big",        "ratio",      "table[2]",  "local.level", "local.total", "local.ratio",
        "kept.level", "kept.total", "banner[1]", "area[3]",     "squares[3]",  "total_sum"};
    // The breakpoint is set on the line that holds "count += table[1];", with a count of 2, and
    // the string ends with "; G", so the script stops at the second pass through that line.
    const std::string inLoop = "records.c:" +
                               std::to_string(testsupport::lineOf(EXAMPLES_SOURCE_DIR, "records.c",
                                                                  "count += table[1];")) +
                               ", 2; G";
    // The records stops run the same scalars on the default build and on the build in the "large"
    // folder.
    const Stop stops[] = {
        {atMarker(),
         {"origin.x", "shapes[2].corner.y", "total_area", "*tally", "scale", "depth", "calls",
          "uses", "name[3]", "tally", "label", "TMOD"}},
        {"LOAD " + program("records") + "; BS " + inLoop, records},
        {"LOAD " + (testsupport::examplesView(EXAMPLES_DIR) / "large" / "records.ihx").string() +
             "; BS " + inLoop,
         records},
    };
    // The driver alone is checked here.
    const TargetOptions& target = kTargets[0];
    for (const Stop& stop : stops) {
        std::string script = stop.start;
        for (const std::string& s : stop.scalars) script += "; ? /x " + s;
        const auto first = tlvdbg(target, script);
        ASSERT_EQ(first.exitCode, 0) << first.output;
        struct Seen {
            std::string expression, address;
            unsigned long long value;
            unsigned size;
        };
        std::vector<Seen> seen;
        std::string dumps = stop.start;
        for (const std::string& s : stop.scalars) {
            const std::string line = answer(first.output, "? /x " + s, s);
            // An answer reads "value  (type, address)". open is the last "  (" and comma the first
            // ", " after it, so the address lies between comma + 2 and the closing ")". For "0xc
            // (int, D:0x21)" this gives "D:0x21".
            const size_t open = line.rfind("  (");
            const size_t comma = line.find(", ", open);
            ASSERT_NE(comma, std::string::npos) << s << ": " << line;
            std::string address = line.substr(comma + 2, line.size() - comma - 3);
            // SFR places print as "SFR D:0x89", and the prefix is cut so that D gets a plain
            // address.
            if (address.rfind("SFR ", 0) == 0) address = address.substr(4);
            const unsigned size = sizeOfType(line.substr(open + 3, comma - open - 3));
            seen.push_back({s, address, std::strtoull(valueOf(line).c_str(), nullptr, 16), size});
            // The offset is parsed after the two-character space prefix such as "X:". The end
            // address is inclusive: a long at X:0x10 becomes "D X:0x10,0x13".
            unsigned long offset = std::strtoul(address.substr(2).c_str(), nullptr, 16);
            char end[32];
            std::snprintf(end, sizeof end, "0x%lX", offset + size - 1);
            dumps += "; D " + address + "," + end;
        }
        const auto second = tlvdbg(target, dumps);
        ASSERT_EQ(second.exitCode, 0) << second.output;
        for (const Seen& s : seen) {
            std::istringstream in(second.output);
            std::string line, bytes;
            // This keeps the bytes of the last dump line that starts with the address and two
            // spaces.
            while (std::getline(in, line))
                if (line.rfind(s.address + "  ", 0) == 0) bytes = line.substr(s.address.size() + 2);
            unsigned long long fromMemory = 0;
            std::istringstream hexBytes(bytes);
            // The first byte is taken as the least significant, so "58 02 00 00" reads as 0x258,
            // which is 600.
            for (unsigned i = 0; i < s.size; ++i) {
                std::string b;
                hexBytes >> b;
                fromMemory |= std::strtoull(b.c_str(), nullptr, 16) << (8 * i);
            }
            EXPECT_EQ(s.value, fromMemory)
                << s.expression << " at " << s.address << ": " << bytes << "\n"
                << stop.start;
        }
    }
}

// The message is given without its "*** " prefix, and the column counts from 1 within the
// expression.
struct Malformed {
    const char* expression;
    const char* message;
    unsigned column;
};
constexpr Malformed kMalformed[] = {
    {"shapes[1", "expected \"]\" after the index, found the end of the expression", 9},
    {"1 +", "expected a value, found the end of the expression", 4},
    {"(1 + 2", "expected \")\" to close \"(\", found the end of the expression", 7},
    {"origin.x 3", "expected an operator or the end, found \"3\"", 10},
    {"origin.", "expected a field name after ., found the end of the expression", 8},
    {"origin.z", "struct point has no field z", 8},
    {"*origin", "* needs a pointer, not struct point", 1},
    {"origin->x", "* needs a pointer, not struct point", 7},
    {"shapes[3]", "index 3 is past the end (3 elements)", 7},
    {"10 / (calls - 3)", "division by zero", 4},
    {"1 + nothing", "unknown name nothing in marker() (the debug file lists no locals of marker)",
     5},
    {"'ab'", "character constant without its closing '", 1},
    {"0x", "bad number \"0x\"", 1},
    {"99999999999", "number 99999999999 does not fit in 32 bits", 1},
    {"1 # 2", "unexpected character '#'", 3},
    {"(struct nothing *)0", "no struct nothing in the debug records", 2},
    {"calls ? 1", "expected \":\" in ?:, found the end of the expression", 10},
    {"origin + 1", "operator + cannot take struct point", 8},
    {"scale % 2", "operator % needs integers", 7},
    {"(long)scale[1]", "[ ] needs an array or a pointer, not float", 12},
    {"'\\777'", "octal escape \\777 out of range (at most \\377)", 3},
};

// All the errors go into one session because a batch would end at the first one. The unknown "/q"
// format closes the list.
TEST_F(Expressions, malformedExpressionsPointAtTheToken) {
    // Each error in the one session; the batch's exit code below.
    std::vector<std::string> lines = atMarkerLines();
    for (const Malformed& m : kMalformed) lines.push_back(std::string("? ") + m.expression);
    lines.push_back("? /q calls");
    const auto r = tlvdbgSession(kTargets[1], lines);
    for (const Malformed& m : kMalformed) {
        const std::string expected = pointedError(m.message, m.expression, m.column);
        EXPECT_TRUE(contains(r.output, expected)) << expected << "\n" << r.output;
    }
    EXPECT_TRUE(contains(r.output, "*** unknown format /q (/x, /d, /c or /b)")) << r.output;
    // Nesting ends before the parser's stack does.
    const auto deep = tlvdbg(
        kTargets[1], atMarker() + "; ? " + std::string(5000, '(') + "1" + std::string(5000, ')'));
    // 5000 opening parentheses are refused at column 201, the 201st "(", so the check ends the
    // nesting well before the end of the text.
    EXPECT_EQ(deep.exitCode, 1);
    EXPECT_TRUE(contains(deep.output, "*** the expression nests too deeply (column 201)"));
}

// gdb's $pc and $sp: the selected frame's PC and stack pointer; in frame 0
// $sp is SP itself, which SET changes.
TEST_F(Expressions, dollarPcAndSpAreTheSelectedFramesRegisters) {
    // "\\$" reaches the shell as "\$", so $pc and $sp are not expanded. The last command, "? $fp",
    // fails, so the exit code is 1.
    const auto r = tlvdbg(kTargets[1], atMarker() +
                                           "; R; ? /x \\$pc; ? /x \\$sp; UP; ? /x \\$pc; DOWN; "
                                           "SET \\$sp = \\$sp - 2; R; ? \\$fp");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The values come from the first "PC=0x" and "sp=0x" in the output; stoul stops at the first
    // character that is not a hex digit.
    const size_t pc = r.output.find("PC=0x"), sp = r.output.find("sp=0x");
    ASSERT_NE(pc, std::string::npos) << r.output;
    ASSERT_NE(sp, std::string::npos) << r.output;
    const unsigned long pcValue = std::stoul(r.output.substr(pc + 5), nullptr, 16);
    const unsigned long spValue = std::stoul(r.output.substr(sp + 5), nullptr, 16);
    char text[64];
    std::snprintf(text, sizeof text, "0x%lx  (unsigned int, PC in frame 0)", pcValue);
    EXPECT_EQ(answer(r.output, "? /x $pc", "$pc"), text) << r.output;
    std::snprintf(text, sizeof text, "0x%lx  (unsigned char, SFR D:0x81)", spValue);
    EXPECT_EQ(answer(r.output, "? /x $sp", "$sp"), text) << r.output;
    // After UP the frame line "#1  C:0x..." gives the caller's PC, which is parsed 8 characters
    // on.
    const size_t caller = r.output.find("#1  C:0x");
    ASSERT_NE(caller, std::string::npos) << r.output;
    std::snprintf(text, sizeof text, "$pc = 0x%lx  (unsigned int, PC in frame 1)",
                  std::stoul(r.output.substr(caller + 8), nullptr, 16));
    EXPECT_TRUE(contains(r.output, text)) << r.output;
    std::snprintf(text, sizeof text, "sp=0x%02lx", spValue - 2);
    // The search starts at the SET echo, so only the R after it is checked, and that R must show
    // SP two below the value read earlier.
    EXPECT_TRUE(contains(r.output.substr(r.output.find("> SET")), text)) << r.output;
    EXPECT_TRUE(contains(r.output, "*** unknown name $fp (there are $pc and $sp) (column 1)"))
        << r.output;
}

struct Assignment {
    // set is the SET command's argument, check is a command that shows the result, and shown is
    // text expected in that command's output.
    const char* set;    // the SET command's argument
    const char* check;  // a command that shows the result
    const char* shown;  // in its output
};

TEST_F(Expressions, setWritesEachSpaceAndEveryViewShowsIt) {
    // The cases run in order in one script and their effects add up. The corner copy shows x = -5
    // because origin.x was set first, and "label + 2" then points at the 'a' of "shapes". The
    // write to code memory works here because both targets have their code in RAM.
    const Assignment shapes[] = {
        {"origin.x = -5", "? origin.x", "origin.x = -5 (0xFFFB)  (int, D:0x"},
        {"total_area = 123456", "? *tally", "*tally = 123456 (0x0001E240)  (long, X:0x"},
        {"depth = 0xFE", "? depth", "depth = 254 (0xFE)  (unsigned char, I:0x"},
        {"scale = scale / 6", "? scale", "scale = 0.25  (float, D:0x"},
        {"shapes[2].corner = origin", "? shapes[2]",
         "{kind = 2, origin_x = 2, origin_y = 2, corner = {x = -5, y = 2}}"},
        {"label = label + 2", "? *label", "*label = 97 (0x61 'a')"},
        {"TMOD = 0x21", "D D:0x89,0x89", "D:0x89  21"},
        {"F0 = 1", "? PSW & 0x20", "PSW & 0x20 = 32 (0x0020)"},
        {"R5 = 'M'", "R", "r5=0x4d"},
        {"name[0] = 'x'", "? name", "name = \"xhapes\"  (unsigned char [7], C:0x"},
    };
    const Assignment recurse[] = {
        {"n = n + 5", "? n",
         "n = 9 (0x09)  (unsigned char, in R7 of bank 0 (D:0x07), may be stale)"},
        {"n = 200", "D D:0x07,0x07", "D:0x07  C8"},
        {"kept[1] = 7", "? kept", "kept = {4, 7, 4}  (unsigned char [3], stack _bp+1"},
    };
    struct Run {
        std::string start;
        const Assignment* cases;
        size_t count;
    };
    const Run runs[] = {
        {atMarker(), shapes, std::size(shapes)},
        {"LOAD " + program("recurse") + "; BS recurse.c:16, 2; G", recurse, std::size(recurse)}};
    for (const TargetOptions& target : kTargets) {
        for (const Run& run : runs) {
            std::string script = run.start;
            for (size_t i = 0; i < run.count; ++i)
                script += std::string("; SET ") + run.cases[i].set + "; " + run.cases[i].check;
            const auto r = tlvdbg(target, script);
            EXPECT_EQ(r.exitCode, 0) << target.name << "\n" << r.output;
            for (size_t i = 0; i < run.count; ++i) {
                const std::string command = std::string("> ") + run.cases[i].check + "\n";
                // The check's echo is searched from its own SET onward. The text compared runs
                // from that echo to the next "> " prompt, or to the end of the output when there
                // is none.
                const size_t at = r.output.find("> SET " + std::string(run.cases[i].set));
                ASSERT_NE(at, std::string::npos) << run.cases[i].set << "\n" << r.output;
                const size_t shown = r.output.find(command, at);
                ASSERT_NE(shown, std::string::npos) << run.cases[i].set << "\n" << r.output;
                EXPECT_TRUE(contains(r.output.substr(shown, r.output.find("> ", shown + 2) - shown),
                                     run.cases[i].shown))
                    << target.name << ": SET " << run.cases[i].set << "\n"
                    << r.output.substr(at);
            }
        }
    }
}

TEST_F(Expressions, setRefusesWhatDoesNotFitAndWhatIsNoVariable) {
    const Malformed cases[] = {
        {"depth = 256", "256 does not fit in unsigned char (8 bits)", 9},
        {"depth = -129", "-129 does not fit in unsigned char (8 bits)", 9},
        {"origin.x = 65536", "65536 does not fit in int (16 bits)", 12},
        {"total_area = (float)1e10", "10000000000 does not fit in long (32 bits)", 14},
        {"F0 = 2", "2 does not fit in bit (1 bit)", 6},
        {"scale = 1e39", "number 1e39 does not fit in float", 9},
        {"calls + 1 = 2", "cannot assign to a computed value; SET needs a variable", 1},
        {"shapes = origin", "cannot assign to struct shape [3] as a whole; SET one element", 1},
        {"origin = 5", "a struct point takes only a struct point", 10},
        {"tally = scale", "a pointer cannot take float", 9},
        {"origin.x 5", "expected \"=\" after the variable, found \"5\"", 10},
    };
    // Each refusal in the one session, after a read of the variable; the
    // batch's exit code with the last one.
    std::vector<std::string> lines = atMarkerLines();
    // A read of depth comes before each refused SET, so the session goes on after each one. The
    // messages must all appear in its output.
    for (const Malformed& m : cases) {
        lines.push_back("? depth");
        lines.push_back(std::string("SET ") + m.expression);
    }
    const auto session = tlvdbgSession(kTargets[1], lines);
    for (const Malformed& m : cases) {
        const std::string expected = pointedError(m.message, m.expression, m.column);
        EXPECT_TRUE(contains(session.output, expected)) << expected << "\n" << session.output;
    }
    const Malformed& last = cases[std::size(cases) - 1];
    // Alone in a batch, the last refusal ends the run with exit code 1.
    const auto batch = tlvdbg(kTargets[1], atMarker() + "; ? depth; SET " + last.expression);
    EXPECT_EQ(batch.exitCode, 1) << batch.output;
    EXPECT_TRUE(contains(batch.output, pointedError(last.message, last.expression, last.column)))
        << batch.output;
    // Flash changes only through a download, as E says.
    const TargetOptions flash{"driver, program in flash", "--virtual-clock"};
    // These options leave out --emu-code-ram, so the program sits in flash and a write to name in
    // code memory is refused.
    const auto r = tlvdbg(flash, atMarker() + "; SET name[0] = 'x'");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "*** Code memory is flash in this project")) << r.output;
}

TEST_F(Expressions, conditionalBreakpointsStopOnlyWhereTheConditionHolds) {
    // sum_to(5) recurses down to n == 0: line 16 runs with n = 5, 4, 3, 2, 1, 0.
    const std::string start = "LOAD " + program("recurse");
    for (const TargetOptions& target : kTargets) {
        const auto r = tlvdbg(
            target, start + "; BS recurse.c:16 IF n == 2 && kept[2] == n; BL; G; ? n; ? kept[0]");
        EXPECT_EQ(r.exitCode, 0) << target.name << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, ", recurse.c:16, if n == 2 && kept[2] == n\n"))
            << target.name << "\n"
            << r.output;
        EXPECT_TRUE(contains(r.output, "Cause: breakpoint 0 at C:0x")) << r.output;
        EXPECT_TRUE(contains(r.output, ", count 1, if n == 2 && kept[2] == n\n")) << r.output;
        EXPECT_EQ(valueOf(answer(r.output, "? n", "n")), "2 (0x02)") << target.name;
        EXPECT_EQ(valueOf(answer(r.output, "? kept[0]", "kept[0]")), "2 (0x02)") << target.name;
        // Counted and conditional: every second hit is tested (n = 4, then n = 2).
        const auto counted = tlvdbg(target, start + "; BS recurse.c:16, 2 IF n < 4; G; ? n");
        // A breakpoint with both a count and a condition still stops only when n is 2.
        EXPECT_EQ(valueOf(answer(counted.output, "? n", "n")), "2 (0x02)") << target.name << "\n"
                                                                           << counted.output;
    }
}

TEST_F(Expressions, aConditionIsCheckedWhereTheBreakpointIsAndAnErrorAtTheStopStopsTheRun) {
    const std::string start = "LOAD " + program("recurse");
    const Malformed cases[] = {
        {"recurse.c:16 IF n ==", "expected a value, found the end of the expression", 5},
        {"marker IF n == 1",
         "unknown name n in marker() (the debug file lists no locals of marker)", 1},
        {"recurse.c:16 IF kept.x", "x: not a structure but unsigned char [3]", 6},
    };
    for (const Malformed& m : cases) {
        // The condition is the text after " IF ", and error columns count from its first
        // character.
        const std::string condition =
            std::string(m.expression).substr(std::string(m.expression).find(" IF ") + 4);
        const auto r = tlvdbg(kTargets[1], start + "; BS " + m.expression + "; BL");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const std::string expected = std::string("*** in the condition: ") + m.message +
                                     " (column " + std::to_string(m.column) + ")\n    " +
                                     condition + "\n    " + std::string(m.column - 1, ' ') + "^\n";
        EXPECT_TRUE(contains(r.output, expected)) << expected << "\n" << r.output;
    }
    const auto missing = tlvdbg(kTargets[1], start + "; BS marker IF");
    EXPECT_TRUE(contains(missing.output, "*** a condition is missing after IF")) << missing.output;
    // The condition divides by zero at the first hit, where n is 5. The run stops there with a
    // note instead of failing the batch, so the exit code stays 0 and n reads 5.
    const auto failing = tlvdbg(kTargets[1], start + "; BS recurse.c:16 IF 1 / (n - 5); G; ? n");
    EXPECT_EQ(failing.exitCode, 0) << failing.output;
    EXPECT_TRUE(contains(failing.output, ", if 1 / (n - 5) (not evaluated: division by zero)\n"))
        << failing.output;
    EXPECT_EQ(valueOf(answer(failing.output, "? n", "n")), "5 (0x05)");
}

}  // namespace
