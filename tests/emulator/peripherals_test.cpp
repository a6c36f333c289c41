// The chip with the TLV51 peripheral library behind the debug IP: programs
// print through UART 0, debug-side SFR writes reach the library's watches,
// and a chip without the library still runs and says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "emulator/probe_engine.h"
#include "probe_test_util.h"
#include "tests/support/example_texts.h"

namespace emulator::test {
namespace {

std::string example(const char* name) {
    const char* dir = std::getenv("TLV_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/examples/" + name + ".ihx";
}

ProbeConfig withLibrary(const std::string& hex = "") {
    ProbeConfig c;
    c.peripheralLibrary = TLV51_LIBRARY_PATH;
    c.oscillator = 11059200;
    c.hexFile = hex;
    return c;
}

struct Chipset {
    explicit Chipset(const ProbeConfig& config) : engine(config) {
        if (!config.hexFile.empty()) {
            std::string error;
            EXPECT_TRUE(engine.chip().loadHex(config.hexFile, error)) << error;
        }
        if (Peripherals* p = engine.chip().peripherals())
            p->setSerialOutput([this](uint8_t c) { out += static_cast<char>(c); });
    }
    // Runs until the text ends with what, at most limit instructions.
    void runUntil(const std::string& what, uint64_t limit = 5000000) {
        Chip& chip = engine.chip();
        chip.run();
        for (uint64_t done = 0; done < limit && chip.running(); done += 10000) {
            chip.execute(10000);
            if (out.size() >= what.size() &&
                out.compare(out.size() - what.size(), what.size(), what) == 0)
                break;
        }
    }
    ProbeEngine engine;
    std::string out;
};

TEST(ChipPeripherals, examplesPrintTheirTextThroughUart0) {
    for (const testsupport::ExampleText& c : testsupport::kExampleTexts) {
        if (!std::ifstream(example(c.example)).good()) GTEST_SKIP() << "examples not built";
        Chipset chip(withLibrary(example(c.example)));
        ASSERT_NE(chip.engine.chip().peripherals(), nullptr) << chip.engine.chip().peripheralNote();
        chip.runUntil(c.text);
        EXPECT_EQ(chip.out, c.text) << c.example;
    }
}

TEST(ChipPeripherals, echoAnswersQueuedInput) {
    if (!std::ifstream(example("echo")).good()) GTEST_SKIP() << "examples not built";
    Chipset chip(withLibrary(example("echo")));
    chip.engine.chip().run();
    chip.engine.chip().execute(20000);
    ASSERT_TRUE(chip.engine.chip().peripherals()->serialInput("hello\n"));
    chip.runUntil("hello\n");
    EXPECT_EQ(chip.out, "hello\n");
}

TEST(ChipPeripherals, debugSideSfrWriteStartsATransmission) {
    Chipset chip(withLibrary());
    Chip& c = chip.engine.chip();
    const Bytes idle = {0x80, 0xFE};  // SJMP $
    loadProgram(chip.engine, 0, idle);
    // Mode 1 from timer 1 in auto-reload, then SBUF0 written from the debug side.
    for (auto [sfr, value] : {std::pair<uint8_t, uint8_t>{0x98, 0x50},
                              {0x89, 0x20},
                              {0x8D, 0xFD},
                              {0x8B, 0xFD},
                              {0x88, 0x40},
                              {0x99, 'Z'}})
        c.writeSfr(sfr, value);
    chip.runUntil("Z", 200000);
    EXPECT_EQ(chip.out, "Z");
    EXPECT_EQ(c.readSfr(0x98) & 0x02, 0x02) << "TI0 set when the byte has left";
}

TEST(ChipPeripherals, withoutTheLibraryTheChipRunsAndSaysSo) {
    ProbeConfig config = withLibrary();
    config.peripheralLibrary = "/nonexistent/libtlv51.so";
    ProbeEngine engine(config);
    EXPECT_EQ(engine.chip().peripherals(), nullptr);
    EXPECT_NE(engine.chip().peripheralNote().find("chip without peripherals: "), std::string::npos)
        << engine.chip().peripheralNote();
    // MOV A,#5; INC A; SJMP $
    loadProgram(engine, 0, {0x74, 0x05, 0x04, 0x80, 0xFE});
    engine.chip().run();
    engine.chip().execute(10);
    EXPECT_EQ(engine.chip().cpu().a(), 6);
}

TEST(ChipPeripherals, oneChipOfAProcessHasThemAtATime) {
    {
        ProbeEngine first(withLibrary());
        ASSERT_NE(first.chip().peripherals(), nullptr) << first.chip().peripheralNote();
        ProbeEngine second(withLibrary());
        EXPECT_EQ(second.chip().peripherals(), nullptr);
        EXPECT_NE(second.chip().peripheralNote().find("another chip"), std::string::npos);
    }
    ProbeEngine again(withLibrary());
    EXPECT_NE(again.chip().peripherals(), nullptr) << again.chip().peripheralNote();
}

}  // namespace
}  // namespace emulator::test
