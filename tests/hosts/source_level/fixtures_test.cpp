// tlvdbg at source level on the fixture programs (frames.c, records.c) in
// the small model, the large model and with --stack-auto, held against
// SDCC's own listing (.rst) read apart from the debugger's readers: line
// breakpoints, the lines TS and PS stop at, values against raw memory, BT
// and the locals of each frame.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/source_level/listing.h"
#include "tests/hosts/source_level/source_text.h"
#include "tests/support/examples_view.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

const char* const kModels[] = {"", "large/", "stack-auto/"};

testsupport::CommandRun tlvdbgOnSimulator(const std::string& commands) {
    return testsupport::runCommand(std::string(TLVDBG_PATH) + " --simulator --quiet --source-dir " +
                                   EXAMPLES_SOURCE_DIR + " -c \"" + commands +
                                   "\" 2>&1 < /dev/null");
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

using testsupport::contains;
using testsupport::lineOf;

// The output of each command, by its position in the script.
std::vector<std::string> replies(const std::string& output) {
    std::vector<std::string> parts;
    size_t at = output.find("> ");
    while (at != std::string::npos) {
        const size_t next = output.find("\n> ", at);
        parts.push_back(output.substr(at, next == std::string::npos ? next : next + 1 - at));
        at = next == std::string::npos ? next : next + 1;
    }
    return parts;
}

// "Stopped at C:0x01BC" as the address.
unsigned stopAddress(const std::string& reply) {
    const size_t at = reply.find("Stopped at C:0x");
    return at == std::string::npos
               ? 0
               : static_cast<unsigned>(std::stoul(reply.substr(at + 13), nullptr, 16));
}

class Fixtures : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(EXAMPLES_DIR) / "stack-auto" / "frames.cdb"))
            GTEST_SKIP() << "SDCC fixtures were not built";
    }
    static std::string program(const std::string& model, const std::string& name) {
        return (testsupport::examplesView(EXAMPLES_DIR) / (model + name + ".ihx")).string();
    }
    static testsupport::Listing listing(const std::string& model, const std::string& name) {
        testsupport::Listing l;
        EXPECT_TRUE(l.read((fs::path(EXAMPLES_DIR) / (model + name + ".rst")).string()))
            << model << name;
        return l;
    }
};

// Each C line of the listing: BS arms every place of it, shown from the
// first (the header's one-line helper from its entry, not its return).
TEST_F(Fixtures, everyLineBreakpointArmsEveryPlaceOfTheLine) {
    for (const char* model : kModels) {
        for (const char* name : {"frames", "records"}) {
            const testsupport::Listing l = listing(model, name);
            std::string script = "LOAD " + program(model, name);
            std::vector<std::pair<std::string, unsigned>> lines;
            for (const auto& [key, addresses] : l.places) {
                lines.push_back(key);
                script += "; BS " + key.first + ":" + std::to_string(key.second) + "; BK *";
            }
            const auto r = tlvdbgOnSimulator(script);
            ASSERT_EQ(r.exitCode, 0) << model << name << "\n" << r.output;
            const std::vector<std::string> parts = replies(r.output);
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string& reply = parts.at(1 + 2 * i);
                const unsigned first = l.first(lines[i].first, lines[i].second);
                EXPECT_TRUE(contains(reply, "Breakpoint 0 at C:" + hex(first)))
                    << model << name << " " << lines[i].first << ":" << lines[i].second << "\n"
                    << reply;
                for (unsigned place : l.places.at(lines[i]))
                    EXPECT_TRUE(contains(reply, "C:" + hex(place)))
                        << model << name << " " << lines[i].first << ":" << lines[i].second << "\n"
                        << reply;
            }
            if (std::string(name) == "frames") {
                const std::set<unsigned>& helper = l.places.at({"fixture.h", 6});
                EXPECT_GT(helper.size(), 1u) << model << ": the helper's line has one place";
                EXPECT_EQ(*helper.begin(), l.labels.at("_twice")) << model;
            }
        }
    }
}

// A breakpoint on the one-line helper stops at each of its places: the
// entry, then the return of the same call; BL lists them under it, and
// BD and BE act on all of them.
TEST_F(Fixtures, aLineBreakpointStopsAtEachPlaceOfItsLine) {
    const testsupport::Listing l = listing("", "frames");
    const std::set<unsigned>& helper = l.places.at({"fixture.h", 6});
    ASSERT_EQ(helper.size(), 2u);
    const unsigned entry = *helper.begin(), back = *helper.rbegin();
    const auto r = tlvdbgOnSimulator(
        "LOAD " + program("", "frames") +
        "; BS fixture.h:6; BL; G; G; BD 0; BL; BE 0; G; BK 0; TBS fixture.h:6; G; "
        "BL");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> parts = replies(r.output);
    const std::string listed =
        "C:" + hex(entry) + " (twice), count 1, fixture.h:6\n       and at C:" + hex(back) + "\n";
    EXPECT_TRUE(contains(parts.at(2), "  0: (E) " + listed)) << parts.at(2);
    EXPECT_EQ(stopAddress(parts.at(3)), entry) << parts.at(3);
    EXPECT_EQ(stopAddress(parts.at(4)), back) << parts.at(4);
    EXPECT_TRUE(contains(parts.at(4), "Cause: breakpoint 0 at C:" + hex(back) + ", count 1"))
        << parts.at(4);
    EXPECT_TRUE(contains(parts.at(6), "  0: (D) " + listed)) << parts.at(6);
    EXPECT_EQ(stopAddress(parts.at(8)), entry) << parts.at(8);
    // A temporary one goes with all its places at its first stop (from the
    // entry, the run leaves it and stops at the return).
    EXPECT_TRUE(contains(parts.at(11), "Cause: temporary breakpoint 0 at C:" + hex(back)))
        << parts.at(11);
    EXPECT_TRUE(contains(parts.at(12), "No breakpoints.")) << parts.at(12);
}

// A run to a line stops at whichever of its places comes first: from the
// loop body, the for line's increment, not its initialisation at the next
// call. The same on both targets, for every run that takes a line.
TEST_F(Fixtures, runsToALineStopAtTheFirstPlaceReachedOnBothTargets) {
    const testsupport::Listing l = listing("", "frames");
    const unsigned forLine = lineOf("frames.c", "for (k = 0; k < rounds; k++)");
    const unsigned body = forLine + 1;
    const std::set<unsigned>& places = l.places.at({"frames.c", forLine});
    ASSERT_GT(places.size(), 1u) << "the for line has one place";
    const std::string toBody = "BS frames.c:" + std::to_string(body) + "; G; BK *; ";
    const char* const runs[] = {"ADVANCE", "UNTIL", "G"};
    std::string script = "LOAD " + program("", "frames");
    for (const char* run : runs)
        script += "; " + toBody + run + " frames.c:" + std::to_string(forLine);
    const char* const targets[] = {
        "--simulator",
        "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000 --emulated"};
    for (const char* target : targets) {
        const auto r = testsupport::runCommand(std::string(TLVDBG_PATH) + " " + target +
                                               " --quiet --source-dir " + EXAMPLES_SOURCE_DIR +
                                               " -c \"" + script + "\" 2>&1 < /dev/null");
        ASSERT_EQ(r.exitCode, 0) << target << "\n" << r.output;
        const std::vector<std::string> parts = replies(r.output);
        for (size_t i = 0; i < std::size(runs); ++i) {
            const std::string& reply = parts.at(1 + 4 * i + 3);
            const unsigned at = stopAddress(reply);
            EXPECT_TRUE(places.count(at) != 0 && at != *places.begin())
                << target << " " << runs[i] << "\n"
                << reply;
            EXPECT_TRUE(contains(reply, "leaf() at frames.c:" + std::to_string(forLine) + "\n"))
                << target << " " << runs[i] << "\n"
                << reply;
        }
    }
}

// A run over a call, or to an address past it, stops at a breakpoint in the
// called function on both targets (the probe's run until an address must
// not borrow the breakpoint's comparator).
TEST_F(Fixtures, runsPastACallStopAtABreakpointInsideItOnBothTargets) {
    const unsigned call = lineOf("frames.c", "leaf_result = leaf(round, 3);");
    const std::string toCall = "; BS frames.c:" + std::to_string(call) + "; G; BK *; BS leaf; ";
    const std::string next = "frames.c:" + std::to_string(call + 1);
    const char* const targets[] = {
        "--simulator",
        "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000 --emulated"};
    for (const char* run : {"PS", "G", "ADVANCE", "UNTIL"}) {
        const std::string command = std::string(run) + (run[0] == 'P' ? "" : " " + next);
        for (const char* target : targets) {
            const auto r = testsupport::runCommand(std::string(TLVDBG_PATH) + " " + target +
                                                   " --quiet --source-dir " + EXAMPLES_SOURCE_DIR +
                                                   " -c \"LOAD " + program("", "frames") + toCall +
                                                   command + "\" 2>&1 < /dev/null");
            ASSERT_EQ(r.exitCode, 0) << target << "\n" << r.output;
            const std::vector<std::string> parts = replies(r.output);
            EXPECT_TRUE(contains(parts.at(5), "Cause: breakpoint 0 at C:")) << target << "\n"
                                                                            << parts.at(5);
            EXPECT_TRUE(contains(parts.at(5), "leaf() at frames.c:")) << target << "\n"
                                                                      << parts.at(5);
        }
    }
}

// The probe has four program comparators, all the user's here: a run to a
// line watches only what fits beside them and deletes none of them.
TEST_F(Fixtures, aRunToALineLeavesTheUsersBreakpointsOnAFullProbe) {
    const std::string script = "LOAD " + program("", "frames") +
                               "; BS frames.c:21; G; BK *; BS main; BS combine; BS depth_sum; "
                               "BS leaf; BL; ADVANCE frames.c:20; BL";
    const auto r = testsupport::runCommand(
        std::string(TLVDBG_PATH) +
        " --virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000 --emulated --quiet "
        "--source-dir " +
        EXAMPLES_SOURCE_DIR + " -c \"" + script + "\" 2>&1 < /dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> parts = replies(r.output);
    const std::string before = parts.at(8), after = parts.at(10);
    EXPECT_TRUE(contains(after, before.substr(before.find('\n')))) << r.output;
    EXPECT_TRUE(contains(parts.at(9), "is not watched: no comparator left")) << parts.at(9);
    EXPECT_FALSE(contains(r.output, "deleted")) << r.output;
}

// TS into the one-line helper stops at its entry; into combine at its first
// statement, past the prologue; PS walks main's loop line by line. Each stop
// is a place of its line in the listing.
TEST_F(Fixtures, tsAndPsStopAtTheListingsLinePlaces) {
    const unsigned loop = lineOf("frames.c", "doubled = twice(21);");
    const std::vector<unsigned> mainLines = {loop, loop + 1, loop + 2, loop + 3, loop + 4, loop};
    const unsigned firstStatement = lineOf("frames.c", "long sum = c;");
    for (const char* model : kModels) {
        const testsupport::Listing l = listing(model, "frames");
        const auto r = tlvdbgOnSimulator("LOAD " + program(model, "frames") +
                                         "; BS frames.c:" + std::to_string(loop) +
                                         "; G; BK *; PS; PS; PS; PS; PS; TS; TS; TS");
        ASSERT_EQ(r.exitCode, 0) << model << "\n" << r.output;
        const std::vector<std::string> parts = replies(r.output);
        // G, then five PS, through the loop back to its first line.
        for (size_t i = 0; i < mainLines.size(); ++i) {
            const std::string& reply = parts.at(i == 0 ? 2 : 3 + i);
            const unsigned line = mainLines[i];
            EXPECT_TRUE(l.isPlaceOf("frames.c", line, stopAddress(reply)))
                << model << " frames.c:" << line << "\n"
                << reply;
            EXPECT_TRUE(contains(reply, "main() at frames.c:" + std::to_string(line) + "\n"))
                << model << "\n"
                << reply;
        }
        const std::string& intoHelper = parts.at(9);
        EXPECT_EQ(stopAddress(intoHelper), l.labels.at("_twice")) << model << "\n" << intoHelper;
        EXPECT_TRUE(contains(intoHelper, "twice() at fixture.h:6\n")) << intoHelper;
        const std::string& back = parts.at(10);
        EXPECT_TRUE(l.isPlaceOf("frames.c", loop + 1, stopAddress(back))) << model << "\n" << back;
        const std::string& intoCombine = parts.at(11);
        EXPECT_EQ(stopAddress(intoCombine), l.afterEntry("combine")) << model << "\n"
                                                                     << intoCombine;
        EXPECT_TRUE(l.isPlaceOf("frames.c", firstStatement, stopAddress(intoCombine)))
            << model << "\n"
            << intoCombine;
        EXPECT_TRUE(
            contains(intoCombine, "combine() at frames.c:" + std::to_string(firstStatement) + "\n"))
            << intoCombine;
    }
}

// Little-endian bytes as D prints them: "D2 04".
std::string bytesOf(long long value, int size) {
    std::string text;
    for (int i = 0; i < size; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
        text += (i ? " " : "") + std::string(b);
    }
    return text;
}

std::string floatBytes(float f) {
    unsigned u = 0;
    std::memcpy(&u, &f, sizeof u);
    return bytesOf(u, 4);
}

// "D <first>,<last>" for the place "?" names for a value ("D:0x08",
// "X:0x0011", "I:0x1A") and its size; "" when it names none.
std::string dumpCommand(const std::string& reply, size_t size) {
    static const std::regex place(R"(([DXI]):0x([0-9A-F]+)\)*$)");
    std::istringstream in(reply);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.find(" = ") == std::string::npos || !std::regex_search(line, m, place)) continue;
        const unsigned first = static_cast<unsigned>(std::stoul(m[2].str(), nullptr, 16));
        return "D " + m[1].str() + ":" + hex(first) + "," + m[1].str() + ":" +
               hex(first + static_cast<unsigned>(size) - 1);
    }
    return "";
}

// D's bytes at a place, as the first row prints them.
std::string dumped(const std::string& reply, int size) {
    const size_t nl = reply.find('\n');
    std::istringstream in(reply.substr(nl + 1));
    std::string address, byte, text;
    in >> address;
    for (int i = 0; i < size && in >> byte;) {
        if (byte == "-") continue;  // the half-row mark
        text += (i++ ? " " : "") + byte;
    }
    return text;
}

// At the first pass of records' loop every local holds what main set, in
// each model: "?" prints it and D shows the same bytes where "?" says it is.
TEST_F(Fixtures, printedValuesMatchTheProgramAndRawMemory) {
    struct Case {
        const char* expression;
        const char* value;  // as "?" prints it, up to the type
        std::string bytes;  // at the place "?" names
    };
    const Case cases[] = {
        {"kept.tag", "113 (0x71 'q')", bytesOf('q', 1)},
        {"count", "-1234 (0xFB2E)", bytesOf(-1234, 2)},
        {"big", "123456789 (0x075BCD15)", bytesOf(123456789, 4)},
        {"ratio", "0.75", floatBytes(0.75f)},
        {"table", "{1, 4, 7, 10}", "01 04 07 0A"},
        {"local", "{tag = 7, level = -700, total = 490000, ratio = 1.75}",
         bytesOf(7, 1) + " " + bytesOf(-700, 2) + " " + bytesOf(490000, 4) + " " +
             floatBytes(1.75f)},
        {"kept.total", "7910000 (0x0078B270)", bytesOf(7910000, 4)},
    };
    const unsigned loop = lineOf("records.c", "count += table[1];");
    for (const char* model : kModels) {
        std::string script =
            "LOAD " + program(model, "records") + "; BS records.c:" + std::to_string(loop) + "; G";
        for (const Case& c : cases) script += std::string("; ? ") + c.expression;
        const auto first = tlvdbgOnSimulator(script);
        ASSERT_EQ(first.exitCode, 0) << model << "\n" << first.output;
        const std::vector<std::string> parts = replies(first.output);
        std::string dumps = script;
        std::vector<size_t> sizes;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const std::string& reply = parts.at(3 + i);
            EXPECT_TRUE(
                contains(reply, std::string(cases[i].expression) + " = " + cases[i].value + "  ("))
                << model << "\n"
                << reply;
            const size_t size = (cases[i].bytes.size() + 1) / 3;
            const std::string dump = dumpCommand(reply, size);
            ASSERT_FALSE(dump.empty()) << model << "\n" << reply;
            sizes.push_back(size);
            dumps += "; " + dump;
            // A value in registers is never shown as certain.
            EXPECT_TRUE(!contains(reply, " of bank ") || contains(reply, "may be stale")) << reply;
        }
        const auto second = tlvdbgOnSimulator(dumps);
        ASSERT_EQ(second.exitCode, 0) << model << "\n" << second.output;
        const std::vector<std::string> shown = replies(second.output);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(dumped(shown.at(3 + std::size(cases) + i), static_cast<int>(sizes[i])),
                      cases[i].bytes)
                << model << " " << cases[i].expression << "\n"
                << shown.at(3 + std::size(cases) + i);
    }
}

// Three levels deep in depth_sum: BT names each call's place from the
// listing, UP reaches each level's own trail, main, and ARGS in combine
// shows the four parameters wherever the model keeps them.
TEST_F(Fixtures, btAndUpDownShowEachFramesLocals) {
    const unsigned recursion = lineOf("frames.c", "partial = depth_sum(depth - 1);");
    const unsigned callInMain = lineOf("frames.c", "recursed = depth_sum(3);");
    const unsigned inCombine = lineOf("frames.c", "sum += twice((unsigned char)c);");
    for (const char* model : kModels) {
        const testsupport::Listing l = listing(model, "frames");
        const std::vector<unsigned> calls = l.find("lcall\t_depth_sum");
        ASSERT_EQ(calls.size(), 2u) << model;
        const auto r = tlvdbgOnSimulator(
            "LOAD " + program(model, "frames") + "; BS frames.c:" + std::to_string(recursion) +
            ", 3; G; BT; LOCALS; UP; LOCALS; ARGS; UP; LOCALS; UP; FRAME; "
            "DOWN 2; LOCALS; BK *; BS frames.c:" +
            std::to_string(inCombine) + "; G; ARGS; UP; FRAME 0; ARGS; BT; UP; LIST");
        ASSERT_EQ(r.exitCode, 0) << model << "\n" << r.output;
        const std::vector<std::string> parts = replies(r.output);
        const std::string& bt = parts.at(3);
        const std::string at = "  depth_sum() at frames.c:" + std::to_string(recursion) + "\n";
        EXPECT_TRUE(contains(bt, "#1  C:" + hex(calls[0]) + at)) << model << "\n" << bt;
        EXPECT_TRUE(contains(bt, "#2  C:" + hex(calls[0]) + at)) << model << "\n" << bt;
        EXPECT_TRUE(contains(bt, "#3  C:" + hex(calls[1]) +
                                     "  main() at frames.c:" + std::to_string(callInMain) + "\n"))
            << model << "\n"
            << bt;
        EXPECT_FALSE(contains(bt, "#4")) << bt;
        EXPECT_TRUE(contains(parts.at(4), "trail = {1, 101 'e'}")) << model << parts.at(4);
        EXPECT_TRUE(contains(parts.at(5), "#1  C:" + hex(calls[0]))) << parts.at(5);
        EXPECT_TRUE(contains(parts.at(6), "trail = {2, 102 'f'}")) << model << parts.at(6);
        // A caller's register-held parameter is not shown as a value.
        EXPECT_TRUE(contains(parts.at(7), "depth: depth is in R")) << model << parts.at(7);
        EXPECT_TRUE(contains(parts.at(9), "trail = {3, 103 'g'}")) << model << parts.at(9);
        EXPECT_TRUE(contains(parts.at(10), "#3  C:" + hex(calls[1]) + "  main()")) << parts.at(10);
        EXPECT_TRUE(contains(parts.at(11), "#3  C:")) << parts.at(11);
        EXPECT_TRUE(contains(parts.at(12), "#1  C:")) << parts.at(12);
        EXPECT_TRUE(contains(parts.at(13), "trail = {2, 102 'f'}")) << model << parts.at(13);
        const std::string& args = parts.at(17);
        for (const char* value : {"c = 65 (0x41 'A')", "i = -300 (0xFED4)",
                                  "l = 100000 (0x000186A0)", "f = 2.5  (float"})
            EXPECT_TRUE(contains(args, value)) << model << "\n" << args;
        EXPECT_LT(args.find("c = "), args.find("f = ")) << "in the heading's order";
        // A new stop selects frame 0 again; FRAME 0 after UP shows the same.
        EXPECT_EQ(parts.at(20).substr(parts.at(20).find('\n')), args.substr(args.find('\n')));
        // LIST after UP shows the caller's line.
        const unsigned call = lineOf("frames.c", "combined = combine('A', -300, 100000L, 2.5f);");
        EXPECT_TRUE(contains(parts.at(23), "=>" + std::string(call < 10 ? "    " : "   ") +
                                               std::to_string(call) + "  "))
            << model << "\n"
            << parts.at(23);
    }
}

// In the small model SDCC overlays leaf's locals without type records: they
// show as their bytes, sized from the map; what only a register held is
// named as unknown.
TEST_F(Fixtures, untypedLocalsOfALeafFunctionShowTheirBytes) {
    const unsigned line =
        lineOf("frames.c", "mixed[2] = (unsigned char)(mixed[2] + mixed[0] + k);");
    const auto r = tlvdbgOnSimulator("LOAD " + program("", "frames") + "; BS frames.c:" +
                                     std::to_string(line) + "; G; LOCALS; ARGS; ? mixed[1]; ? k");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output,
                         "mixed = {90 'Z', 3, 0}  (3 bytes, type unknown: SDCC wrote no "
                         "type record, D:0x"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "rounds = 3 (0x03)  (1 byte, type unknown")) << r.output;
    EXPECT_TRUE(contains(r.output, "seed: the debug records have no place for it")) << r.output;
    EXPECT_TRUE(contains(r.output, "mixed[1] = 3 (0x03)  (unsigned char, D:0x")) << r.output;
    EXPECT_TRUE(contains(r.output, "*** unknown name k in leaf() (SDCC records only the places"))
        << r.output;
}

// TBS stops once and is gone; UNTIL runs a loop to its end; ADVANCE runs to
// a line, or stops where the current function returns first.
TEST_F(Fixtures, temporaryBreakpointsUntilAndAdvance) {
    const unsigned recursion = lineOf("frames.c", "partial = depth_sum(depth - 1);");
    const unsigned body =
        lineOf("frames.c", "mixed[2] = (unsigned char)(mixed[2] + mixed[0] + k);");
    const unsigned after = lineOf("frames.c", "return mixed[2];");
    const unsigned loop = lineOf("frames.c", "doubled = twice(21);");
    const unsigned inCombine = lineOf("frames.c", "sum += twice((unsigned char)c);");
    for (const char* model : kModels) {
        const testsupport::Listing l = listing(model, "frames");
        const auto r = tlvdbgOnSimulator(
            "LOAD " + program(model, "frames") + "; TBS frames.c:" + std::to_string(recursion) +
            "; BS frames.c:" + std::to_string(body) + "; G; BL; G; UNTIL; BK *; BS frames.c:" +
            std::to_string(loop) + "; G; ADVANCE frames.c:" + std::to_string(loop + 3) +
            "; BK *; BS frames.c:" + std::to_string(inCombine) +
            "; G; ADVANCE leaf; UNTIL frames.c:" + std::to_string(loop + 3));
        ASSERT_EQ(r.exitCode, 0) << model << "\n" << r.output;
        const std::vector<std::string> parts = replies(r.output);
        EXPECT_TRUE(contains(parts.at(1),
                             "Temporary breakpoint 0 at C:" + hex(l.first("frames.c", recursion))))
            << parts.at(1);
        EXPECT_TRUE(contains(parts.at(3), "Cause: temporary breakpoint 0 at ")) << parts.at(3);
        EXPECT_TRUE(contains(parts.at(3), ", deleted\n")) << parts.at(3);
        // The other breakpoint is number 0 now.
        EXPECT_TRUE(contains(parts.at(4), " 0: (E) C:" + hex(l.first("frames.c", body))))
            << parts.at(4);
        EXPECT_FALSE(contains(parts.at(4), " 1: ")) << parts.at(4);
        EXPECT_TRUE(contains(parts.at(5), "Cause: breakpoint 0 at ")) << parts.at(5);
        EXPECT_TRUE(contains(parts.at(6), "leaf() at frames.c:" + std::to_string(after) + "\n"))
            << model << "\n"
            << parts.at(6);
        EXPECT_TRUE(l.isPlaceOf("frames.c", after, stopAddress(parts.at(6)))) << parts.at(6);
        EXPECT_TRUE(contains(parts.at(10), "main() at frames.c:" + std::to_string(loop + 3) + "\n"))
            << model << "\n"
            << parts.at(10);
        EXPECT_TRUE(contains(parts.at(14), "Cause: return from combine() before reaching leaf"))
            << model << "\n"
            << parts.at(14);
        EXPECT_TRUE(contains(parts.at(14), "main() at frames.c:" + std::to_string(loop + 1)))
            << parts.at(14);
        EXPECT_TRUE(contains(parts.at(15), "main() at frames.c:" + std::to_string(loop + 3) + "\n"))
            << parts.at(15);
    }
}

// INFO LINE names every place of a line from the listing; INFO FUNCTIONS
// filters by a regular expression; INFO SOURCE names the file of the stop;
// U /s puts each C line before its first instruction.
TEST_F(Fixtures, infoCommandsAndMixedDisassembly) {
    const testsupport::Listing l = listing("", "frames");
    const std::set<unsigned>& helper = l.places.at({"fixture.h", 6});
    const unsigned first = l.afterEntry("combine");
    const auto r = tlvdbgOnSimulator(
        "LOAD " + program("", "frames") +
        "; INFO LINE fixture.h:6; INFO FUNCTIONS ^d; INFO FUNCTIONS; BS twice; G; "
        "INFO SOURCE; INFO LINE; U /s combine; U /s C:" +
        hex(first));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> parts = replies(r.output);
    EXPECT_TRUE(contains(
        parts.at(1), "Line 6 of fixture.h starts at C:" + hex(*helper.begin()) + " (twice) to C:"))
        << parts.at(1);
    for (unsigned place : helper)
        EXPECT_TRUE(contains(parts.at(1), "C:" + hex(place))) << parts.at(1);
    EXPECT_TRUE(contains(parts.at(2), "  depth_sum  frames.c:")) << parts.at(2);
    EXPECT_FALSE(contains(parts.at(2), "combine")) << parts.at(2);
    for (const char* f : {"combine", "depth_sum", "leaf", "main", "twice  fixture.h:6  (static)"})
        EXPECT_TRUE(contains(parts.at(3), f)) << parts.at(3);
    EXPECT_TRUE(contains(parts.at(6), "Current source file is fixture.h\nLocated in "))
        << parts.at(6);
    EXPECT_TRUE(contains(parts.at(7), "Line 6 of fixture.h starts at")) << parts.at(7);
    const std::string& mixed = parts.at(8);
    EXPECT_TRUE(contains(
        mixed, "combine:\nframes.c:" + std::to_string(lineOf("frames.c", "long combine(")) +
                   "  long combine("))
        << mixed;
    const std::string& atStatement = parts.at(9);
    EXPECT_TRUE(
        contains(atStatement, "frames.c:" + std::to_string(lineOf("frames.c", "long sum = c;")) +
                                  "      long sum = c;\n  C:" + hex(first)))
        << atStatement;
    const auto bad = tlvdbgOnSimulator("LOAD " + program("", "frames") + "; INFO FUNCTIONS [");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(contains(bad.output, "*** Bad regular expression \"[\"")) << bad.output;
    const auto topic = tlvdbgOnSimulator("LOAD " + program("", "frames") + "; INFO FRAMES");
    EXPECT_TRUE(contains(topic.output, "*** No INFO topic FRAMES (LINE, SOURCE, FUNCTIONS)"))
        << topic.output;
}

}  // namespace
