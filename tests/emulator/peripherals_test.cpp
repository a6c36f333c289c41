// The chip with the TLV51 peripheral library behind the debug IP: programs
// print through UART 0, debug-side SFR writes reach the library's watches,
// and a chip without the library still runs and says so.
#include <gtest/gtest.h>

#include <algorithm>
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

// The debug IP sees the library's timer interrupt as any other flow: a
// program comparator on the vector stops the run there and the trace holds
// the entry.
TEST(ChipPeripherals, comparatorAndTraceSeeTheLibrarysTimerInterrupt) {
    ProbeConfig config = withLibrary();
    config.codeRamSize = 0x10000;  // programs load as code RAM
    ProbeEngine probe(config);
    ASSERT_NE(probe.chip().peripherals(), nullptr) << probe.chip().peripheralNote();
    // MOV TMOD,#2 / MOV TH0,#0F0h / MOV TL0,#0F0h / MOV IE,#82h / SETB TR0 / SJMP $; 000B: RETI
    loadProgram(probe, 0x0040,
                {0x75, 0x89, 0x02, 0x75, 0x8C, 0xF0, 0x75, 0x8A, 0xF0, 0x75, 0xA8, 0x82, 0xD2, 0x8C,
                 0x80, 0xFE});
    loadProgram(probe, 0x0000, {0x02, 0x00, 0x40});  // LJMP 0040
    loadProgram(probe, 0x000B, {0x32});
    exchange(probe, {0x12, 0x01, 0x00, 0x00, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    exchange(probe, {0x12, 0x85, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    exchange(probe, {0x2E, 1, 0x01, 0x00, 1, 0, 0});  // trace on
    exchange(probe, {0x02});
    probe.advance(1);
    EXPECT_EQ(exchange(probe, {0x10}), (Bytes{0x0B, 0, 0}));
    EXPECT_EQ(probe.chip().cpu().interruptLevel(), 1);
    const std::vector<uint32_t> entries = readTraceEntries(probe, 2);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), 0x000Bu) << "the newest entry: the interrupt vector";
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
