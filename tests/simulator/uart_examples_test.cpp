// UART 0 in tlvsim's host and console, in-process: what the SDCC serial
// examples print reaches the serial window, S0IN input is echoed, mode 2 sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/simulator/console.h"
#include "tests/simulator/sim_fixture.h"
#include "tests/support/example_texts.h"

namespace tlv51test {
namespace {

class UartExamples : public SimFixture {
  protected:
    // Runs the commands on a loaded example; the console's output comes back.
    std::string run(const char* example, const std::string& commands) {
        const char* dir = std::getenv("TLV_BUILD_DIR");
        const std::string hex = std::string(dir ? dir : ".") + "/examples/" + example + ".ihx";
        if (!std::ifstream(hex).good()) return "";
        host().oscillator = 11059200;
        EXPECT_TRUE(attach());
        std::ostringstream out;
        tlvsim::Console console(host(), out);
        host().serialOut = [&console](uint32_t value) { console.serialCharacter(value); };
        EXPECT_TRUE(console.executeAll("LOAD " + hex + ";" + commands)) << out.str();
        host().serialOut = nullptr;
        return out.str();
    }
};

TEST_F(UartExamples, programsPrintThroughTheUart) {
    for (const testsupport::ExampleText& c : testsupport::kExampleTexts) {
        SetUp();
        const std::string out = run(c.example, "G");
        if (out.empty()) GTEST_SKIP() << "examples not built (no SDCC)";
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_NE(out.find("program end"), std::string::npos) << out;
    }
}

TEST_F(UartExamples, echoAnswersStringAndCharacterInput) {
    const std::string out = run("echo", "S0IN = \"hi there\\n\"; T 60000; S0IN = 0x41; T 10000");
    if (out.empty()) GTEST_SKIP() << "examples not built (no SDCC)";
    EXPECT_NE(out.find("hi there\n"), std::string::npos) << out;
    EXPECT_NE(out.find("A"), std::string::npos);
    EXPECT_EQ(vtr("S0IN"), 0xFFFFu);
}

}  // namespace
}  // namespace tlv51test

namespace tlv51test {
namespace {

// Mode 2 runs on SCON0 accesses and the unit's host timer, not on timer
// overflows: a program polling TI0 sees its byte leave.
TEST_F(UartExamples, mode2TransmitCompletesWhileProgramPollsTi0) {
    ASSERT_TRUE(attach());
    loadCode({
        0x75, 0x98, 0x80,  // MOV SCON0,#80h   mode 2
        0x75, 0x99, 0x55,  // MOV SBUF0,#55h
        0x30, 0x99, 0xFD,  // JNB TI0,$
        0x80, 0xFE,        // SJMP $
    });
    std::vector<uint32_t> sent;
    host().serialOut = [&sent](uint32_t value) { sent.push_back(value); };
    tlvsim::RunOutcome outcome = host().run(100000, 9);
    host().serialOut = nullptr;
    EXPECT_EQ(outcome.cause, tlvsim::StopCause::Breakpoint);
    EXPECT_EQ(sent, std::vector<uint32_t>{0x55});
    EXPECT_EQ(sfr(0x98) & 0x02, 0x02);
}

}  // namespace
}  // namespace tlv51test
