// One scripted source-level session per SDCC example, run on --simulator
// and on --emulated: symbols, a line breakpoint, TS, PS, OUT, D, E, R, U,
// BL, BT, UP, DOWN, FRAME, LOCALS, ARGS, TBS, UNTIL, ADVANCE, INFO, access
// breakpoints and the stop lines come out the same on both targets. Only the banner
// before the first command, the driver's download progress bar and the
// simulator's instruction counts (its clock: "Executed" at a stop,
// "Instructions" in R) may differ.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/examples_view.h"
#include "tests/support/run_command.h"

namespace {

struct Session {
    const char* example;
    const char* commands;
    const char* shows;  // a stop line the session must print
};

const Session kSessions[] = {
    {"sieve",
     "BS sieve.c:34; BL; G; ? count; TS; PS; PS; D X:flags,flags+7; E X:flags = 1, 2; "
     "D X:flags,flags+3; R; R r7 = 5; U sieve; BK *; BS strike; G; OUT; BK *; BS marker, 1; G; "
     "? prime_count; D D:prime_count,prime_count+1; BL; QUIET ON; TS; U",
     "Cause: return from the function"},
    {"shapes",
     "BS area_of; G; ? s->corner; OUT; PS; ? sum; D X:total_area,total_area+3; R PC = marker; "
     "R; U main; BL; BK 0; BS scale.c:1; BL",
     "Cause: return from the function"},
    // Frames, their locals and parameters, in registers, data, xdata and on
    // the stack.
    {"frames",
     "BS frames.c:44, 3; G; BT; LOCALS; ARGS; UP; LOCALS; UP 2; FRAME; DOWN; BK *; TS; PS; OUT; "
     "BS combine; G; TS; ARGS; LOCALS; BK *; BS leaf; G; TS; TS; LOCALS; ARGS; BT",
     "Cause: return from the function"},
    {"large/frames", "BS frames.c:31; G; ARGS; UP; LOCALS; BK *; TS; OUT; PS; BT",
     "Cause: return from the function"},
    {"stack-auto/frames",
     "BS frames.c:44, 3; G; BT; LOCALS; UP; LOCALS; ARGS; BK *; BS frames.c:31; G; ARGS; TS; "
     "OUT; PS; BT",
     "Cause: return from the function"},
    // Temporary breakpoints, UNTIL, ADVANCE, INFO and U /s.
    {"stack-auto/frames",
     "TBS frames.c:21; BL; G; BL; UNTIL; INFO LINE; INFO SOURCE; U /s $; BS frames.c:31; G; "
     "ADVANCE leaf; ADVANCE frames.c:55; BS depth_sum; G; OUT; INFO FUNCTIONS e",
     "Cause: return from the function"},
    {"stack-auto/records", "BS fill; G; TS; ARGS; OUT; BK *; BS records.c:58; G; LOCALS; ? kept",
     "Cause: return from the function"},
    // Access breakpoints stop after the accessing instruction: a MOVX write
    // with a compare value (the clearing loop's 0 passes), a direct write
    // and a direct read.
    {"sieve",
     "BS WRITE X:flags+4 == 1; BL; G; D X:flags+4,flags+4; BK *; BS WRITE D:prime_count; G; "
     "BK *; BS READ D:prime_count; BL; G; ? prime_count",
     "Cause: access breakpoint 0, READ D:prime_count, value 0x34"},
};

// What a target prints after the banner, without the simulator's counts.
std::string session(const std::string& target, const Session& s) {
    const std::string hex =
        (testsupport::examplesView(EXAMPLES_DIR) / (std::string(s.example) + ".ihx")).string();
    const testsupport::CommandRun r = testsupport::runCommand(
        std::string(TLVDBG_PATH) + " " + target + " --source-dir " + EXAMPLES_SOURCE_DIR +
        " -c \"LOAD " + hex + "; " + s.commands + "\" 2>&1 < /dev/null");
    EXPECT_EQ(r.exitCode, 0) << target << "\n" << r.output;
    std::istringstream in(r.output);
    std::ostringstream kept;
    std::string line;
    bool started = false;
    while (std::getline(in, line)) {
        started = started || line.rfind("> ", 0) == 0;
        if (started && line.rfind("Executed ", 0) != 0 && line.rfind("Instructions: ", 0) != 0 &&
            line.find("] done") == std::string::npos &&
            line.find("Please wait...") == std::string::npos)
            kept << line << "\n";
    }
    return kept.str();
}

TEST(BothTargets, theSameSessionPrintsTheSameOnTheSimulatorAndTheEmulatedProbe) {
    if (!std::filesystem::exists(std::string(EXAMPLES_DIR) + "/sieve.ihx"))
        GTEST_SKIP() << "examples not built (SDCC missing)";
    for (const Session& s : kSessions) {
        const std::string simulated = session("--simulator", s);
        const std::string emulated = session(
            "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000 --emulated", s);
        EXPECT_EQ(simulated, emulated) << s.example;
        EXPECT_NE(simulated.find(s.shows), std::string::npos) << simulated;
        EXPECT_NE(simulated.find("Stopped at C:0x"), std::string::npos) << simulated;
    }
}

// An armed access breakpoint that does not hit leaves the cause to the run:
// the simulator's program end.
TEST(BothTargets, anAccessBreakpointThatDoesNotHitLeavesTheProgramEndToTheSimulator) {
    if (!std::filesystem::exists(std::string(EXAMPLES_DIR) + "/sieve.ihx"))
        GTEST_SKIP() << "examples not built (SDCC missing)";
    const std::string out = session("--simulator", {"sieve", "BS READWRITE X:0x7F00; G", ""});
    EXPECT_NE(out.find("Cause: program end"), std::string::npos) << out;
}

// OUT from a function with a frame (its parameter, _bp and a local pushed
// over the return address) returns to its caller.
TEST(BothTargets, outOfAReentrantFunctionReturnsToItsCaller) {
    if (!std::filesystem::exists(std::string(EXAMPLES_DIR) + "/recurse.ihx"))
        GTEST_SKIP() << "examples not built (SDCC missing)";
    const Session s{"recurse", "BS sum_to; G; BK *; PS; OUT; PS; ? result", ""};
    for (const char* target :
         {"--simulator", "--virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000"}) {
        const std::string out = session(std::string(target) + " --timeout 30", s);
        const std::string shown = out.substr(out.rfind("> OUT"));
        EXPECT_NE(shown.find("Cause: return from the function (to C:0x"), std::string::npos)
            << target << "\n"
            << out;
        EXPECT_NE(shown.find("main() at recurse.c:"), std::string::npos) << target << "\n" << out;
    }
}

}  // namespace
