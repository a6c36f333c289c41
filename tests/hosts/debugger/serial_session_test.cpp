// The emulated probe's chip with its peripherals, end to end through tlvdbg
// in batch mode: SDCC programs print their whole text as serial lines, a
// breakpoint in a timer interrupt routine stops there and G goes on, echo
// answers SIN, and tlvsim shows the same timer registers at that breakpoint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu51/bare_board.h"
#include "cpu51/core.h"
#include "cpu51/ihex.h"
#include "tests/support/example_texts.h"
#include "tests/support/examples_view.h"
#include "tests/support/run_command.h"

namespace {

constexpr const char* kSession =
    " --batch --virtual-clock --options \"-U3 -L1 -C1\" --emu-code-ram 0x10000";
constexpr uint32_t kTimer0Vector = 0x0B;

std::string example(const char* name) {
    const char* dir = std::getenv("TLV_BUILD_DIR");
    static const std::string built = std::string(dir ? dir : ".") + "/examples";
    return (testsupport::examplesView(built.c_str()) / (std::string(name) + ".ihx")).string();
}

std::string hex4(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}

// Where a program ends (its SJMP to itself with interrupts off), found on the
// bare core, and the routine its timer 0 vector jumps to.
struct Points {
    uint32_t end = 0;
    uint32_t timer0Routine = 0;
};

Points points(const std::string& hex) {
    cpu51::Cpu cpu;
    cpu51::HexImage image;
    cpu51::HexError error;
    Points p;
    if (!cpu51::readHexFile(hex, image, error)) return p;
    for (const cpu51::HexChunk& c : image.chunks)
        cpu.loadCode(c.address, c.bytes.data(), c.bytes.size());
    cpu51::BareBoard board(cpu, [](uint8_t) {});
    board.enableTimers();
    cpu.setStopOnEndlessLoop(true);
    cpu.run(10000000);
    p.end = cpu.pc();
    p.timer0Routine = uint32_t{cpu.code(kTimer0Vector + 1)} << 8 | cpu.code(kTimer0Vector + 2);
    return p;
}

testsupport::CommandRun tlvdbg(const std::string& commands) {
    return testsupport::runCommand(std::string(TLVDBG_PATH) + kSession + " -c \"" + commands +
                                   "\" 2>&1 </dev/null");
}

// The text as tlvdbg shows it: each line marked, carriage returns dropped.
std::string marked(const std::string& text) {
    std::string out, line;
    for (char c : text) {
        if (c == '\r') continue;
        line += c;
        if (c == '\n') {
            out += "serial> " + line;
            line.clear();
        }
    }
    return out;
}

// The six bytes a D command shows from the line that starts with prefix.
std::string bytesAfter(const std::string& output, const std::string& prefix) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream words(line.substr(prefix.size()));
        std::string word, bytes;
        for (int n = 0; n < 6 && words >> word; ++n) bytes += word + " ";
        return bytes;
    }
    return "(no " + prefix + " line)";
}

TEST(SerialSession, programsRunToTheirEndWithTheirWholeText) {
    for (const testsupport::ExampleText& c : testsupport::kExampleTexts) {
        const std::string hex = example(c.example);
        if (!std::ifstream(hex).good()) GTEST_SKIP() << "examples not built (no SDCC)";
        const Points p = points(hex);
        const auto r = tlvdbg("LOAD " + hex + "; BS " + hex4(p.end) + "; G");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("chip peripherals from"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(marked(c.text) + "Stopped at C:" + hex4(p.end)), std::string::npos)
            << c.example << ":\n"
            << r.output;
    }
}

TEST(SerialSession, breakpointInTheTimerRoutineStopsAndGoGoesOn) {
    const std::string hex = example("timer");
    if (!std::ifstream(hex).good()) GTEST_SKIP() << "examples not built (no SDCC)";
    const Points p = points(hex);
    const std::string routine = "Stopped at C:" + hex4(p.timer0Routine) + " (timer0_isr)";
    const auto r = tlvdbg("LOAD " + hex + "; BS timer0_isr; G; G; BK *; BS " + hex4(p.end) + "; G");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const size_t first = r.output.find(routine);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(routine, first + 1), std::string::npos) << "G stops there again";
    EXPECT_NE(r.output.find("serial> tick 5\nStopped at C:" + hex4(p.end)), std::string::npos)
        << r.output;
}

TEST(SerialSession, echoAnswersSerialInput) {
    const std::string hex = example("echo");
    if (!std::ifstream(hex).good()) GTEST_SKIP() << "examples not built (no SDCC)";
    // Stops once the sixth character has gone back (a data breakpoint on the
    // program's count of echoed characters).
    std::ifstream noi(hex.substr(0, hex.size() - 4) + ".noi");
    std::string word, name, echoed;
    while (noi >> word >> name >> echoed && name != "_echoed") {
    }
    ASSERT_EQ(name, "_echoed");
    const auto r =
        tlvdbg("LOAD " + hex + "; BS marker; G; SIN \\\"hello\\n\\\"; BK *; BS WRITE D:" + echoed +
               " == 6; G");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("serial> hello\nStopped at"), std::string::npos) << r.output;
}

TEST(SerialSession, sinWithoutPeripheralsSaysThereIsNoSerialPort) {
    const auto r =
        testsupport::runCommand(std::string(TLVDBG_PATH) + kSession +
                                " --no-peripherals -c \"SIN \\\"x\\\"\" 2>&1 </dev/null");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("chip without peripherals"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("*** No serial port"), std::string::npos) << r.output;
}

TEST(SerialSession, uartFileTakesTheTextInstead) {
    const std::string hex = example("uart_t2");
    if (!std::ifstream(hex).good()) GTEST_SKIP() << "examples not built (no SDCC)";
    const std::string file = ::testing::TempDir() + "tlvdbg_uart.txt";
    const auto r = testsupport::runCommand(std::string(TLVDBG_PATH) + kSession + " --uart " + file +
                                           " -c \"LOAD " + hex + "; BS " + hex4(points(hex).end) +
                                           "; G\" 2>&1 </dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("serial> "), std::string::npos);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "UART clocked by timer 2\r\n");
}

// The same program at the same breakpoint in both hosts: same text so far and
// the same timer registers (TCON, TMOD, TL0, TL1, TH0, TH1).
TEST(SerialSession, tlvsimAndTheEmulatedProbeAgreeAtABreakpoint) {
    const std::string hex = example("timer");
    if (!std::ifstream(hex).good()) GTEST_SKIP() << "examples not built (no SDCC)";
    const std::string routine = hex4(points(hex).timer0Routine);
    const std::string commands = "LOAD " + hex + "; BS " + routine + "; G; G; D D:0x88,0x8D";
    const auto probe = tlvdbg(commands);
    const auto sim =
        testsupport::runCommand(std::string(TLVSIM_PATH) + " --oscillator 11059200 -c \"" +
                                commands + "\" 2>&1 </dev/null");
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    ASSERT_EQ(sim.exitCode, 0) << sim.output;
    EXPECT_EQ(bytesAfter(probe.output, "D:0x88"), bytesAfter(sim.output, "D:0x88"))
        << probe.output << "\n"
        << sim.output;
    EXPECT_NE(probe.output.find("serial> t\n"), std::string::npos) << probe.output;
    EXPECT_NE(sim.output.find("\nt\n"), std::string::npos) << sim.output;
}

}  // namespace
