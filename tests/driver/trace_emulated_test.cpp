// The trace against ground truth: the driver's instruction history, rebuilt
// from the emulated probe's trace unit, must equal the chip's own record of
// the instructions it executed, newest last, for SDCC programs (16-bit) and
// hand-made 24-bit code, with and without interrupts.

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cpu51/ihex.h"
#include "driver/session/history.h"
#include "emulator/chip.h"
#include "emulator/probe.h"
#include "tests/driver/address_tags.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path buildDirectory() {
    if (const char* dir = std::getenv("TLV_BUILD_DIR")) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}
fs::path examplesDirectory() {
    return buildDirectory() / "examples";
}

// "DEF _name 0x..." lines of SDCC's .noi.
std::map<std::string, uint32_t> noiSymbols(const fs::path& noi) {
    std::map<std::string, uint32_t> out;
    std::ifstream in(noi);
    std::string def, name, value;
    while (in >> def >> name >> value)
        if (def == "DEF") out[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    return out;
}

class TraceGroundTruthTest : public DriverStateFixture {
  protected:
    // flat: a 24-bit capable device; its CPU starts in 24-bit mode unless
    // startsNarrow (then the program switches itself).
    void start(bool flat, uint32_t traceBuffer = 2048, const std::string& peripherals = "",
               bool startsNarrow = false) {
        emulator::ProbeConfig config;
        config.peripheralLibrary = peripherals;
        config.codeRamBase = 0;
        config.codeRamSize = 0x10000;
        config.traceBufferSize = traceBuffer;
        config.mode24 = flat && !startsNarrow;
        probe = emulator::EmulatedProbe::create(config, clock);
        ASSERT_NE(probe, nullptr);
        probe->plug();
        if (flat) std::strcpy(hostIde.project.deviceName, "TLV80390");
        hostIde.setOptions("-U3 -L1 -C1");
        hostIde.handOver();
        ASSERT_EQ(AG_Init(AG_INIT_START, nullptr), 0u) << hostIde.output;
        settings().traceEnable = 1;  // no project folder: the file read turned it off
        settings().traceSize = 0x00;
    }
    void TearDown() override {
        AG_Init(AG_INIT_END, nullptr);
        if (probe) probe->unplug();
        probe.reset();
        DriverStateFixture::TearDown();
    }

    // Loaded as the IDE does: code writes, then a reset moves them.
    void load(uint32_t at, const Bytes& bytes) {
        AgdiAddress record{};
        record.address = kCode | at;
        Bytes copy = bytes;
        ASSERT_EQ(AG_MemAcc(AG_MEM_WRITE, copy.data(), &record, static_cast<uint32_t>(copy.size())),
                  AG_OK);
    }
    void resetAndRecord() {
        ASSERT_EQ(AG_Init(AG_INIT_RESET, nullptr), 0u);
        probe->withChip([](emulator::Chip& chip) {
            chip.recordExecution(true);
            return 0;
        });
    }

    std::deque<AgdiBreakpoint> records;
    AgdiBreakpoint& breakAt(uint32_t address, uint32_t count = 1) {
        AgdiBreakpoint& b = records.emplace_back();
        b.flags = AG_BP_ENABLED | AG_BP_EXEC;
        b.address = kCode | address;
        b.count = count;
        AgdiBreakpoint** link = &hostIde.breakpointHead;
        while (*link != nullptr) link = &(*link)->next;
        *link = &b;
        uint32_t at = b.address;
        AG_BpInfo(11, &at);
        return b;
    }
    void clearBreakpoints() {
        for (AgdiBreakpoint& b : records) {
            uint32_t at = b.address;
            AG_BreakFunc(2, 0, &at, &b);  // delete
        }
        hostIde.breakpointHead = nullptr;
        records.clear();
    }

    // History (through AG_HistFunc, newest at index 1) against the chip's record.
    void expectHistoryIsTheExecutedPath(size_t atLeast) {
        const uint32_t count = AG_HistFunc(AG_HIST_COUNT, 0, 0);
        std::vector<uint32_t> history;
        for (uint32_t i = count; i >= 1; --i)
            history.push_back(AG_HistFunc(AG_HIST_ENTRY, i, 0) & 0xFFFFFF);
        const std::vector<uint32_t> truth =
            probe->withChip([](emulator::Chip& chip) { return chip.executionRecord(); });
        ASSERT_GE(history.size(), atLeast);
        const size_t n = std::min(history.size(), truth.size());
        const std::vector<uint32_t> lastExecuted(truth.end() - n, truth.end());
        const std::vector<uint32_t> lastTraced(history.end() - n, history.end());
        EXPECT_EQ(lastTraced, lastExecuted) << hostIde.output;

        EXPECT_EQ(hostIde.output.find("TRACE buffer"), std::string::npos) << hostIde.output;
    }

    RecordingHost hostIde;
    std::shared_ptr<emulator::EmulatedProbe> probe;
};

TEST_F(TraceGroundTruthTest, sdccProgramRunsStepsAndCountedBreakpoints) {
    const fs::path dir = examplesDirectory();
    if (!fs::exists(dir / "sieve.ihx")) GTEST_SKIP() << "no SDCC examples in " << dir;
    cpu51::HexImage image;
    cpu51::HexError error;
    ASSERT_TRUE(cpu51::readHexFile((dir / "sieve.ihx").string(), image, error)) << error.message;
    const auto symbols = noiSymbols(dir / "sieve.noi");
    ASSERT_TRUE(symbols.count("_sieve"));

    start(false);
    for (const cpu51::HexChunk& chunk : image.chunks) load(chunk.address, chunk.bytes);
    resetAndRecord();

    breakAt(symbols.at("_sieve"));
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | symbols.at("_sieve"));
    expectHistoryIsTheExecutedPath(20);

    // Inside the clearing loop, a few bytes into a straight line, passed 40 times.
    clearBreakpoints();
    AgdiBreakpoint& inLoop = breakAt(symbols.at("_sieve") + 0x0C, 40);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    EXPECT_EQ(inLoop.count, 1u);
    AG_GoStep(AG_GO_STEP, 25, nullptr);
    expectHistoryIsTheExecutedPath(1024);
}

// The chip's timer 0 (the peripheral library behind the IP) interrupts the
// SDCC timer example wherever it happens to be; SDCC puts code at vector-like
// addresses below 0x100 (0x00A3).
TEST_F(TraceGroundTruthTest, timerInterruptsOfAnSdccProgram) {
    const fs::path dir = examplesDirectory();
    const fs::path library = buildDirectory() / "simulator" / "libtlv51.so";
    if (!fs::exists(dir / "timer.ihx") || !fs::exists(library))
        GTEST_SKIP() << "no SDCC timer example or peripheral library";
    cpu51::HexImage image;
    cpu51::HexError error;
    ASSERT_TRUE(cpu51::readHexFile((dir / "timer.ihx").string(), image, error)) << error.message;
    const auto symbols = noiSymbols(dir / "timer.noi");
    ASSERT_TRUE(symbols.count("_timer0_isr"));

    start(false, 2048, library.string());
    for (const cpu51::HexChunk& chunk : image.chunks) load(chunk.address, chunk.bytes);
    resetAndRecord();
    breakAt(symbols.at("_timer0_isr"), 3);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | symbols.at("_timer0_isr"));
    AG_GoStep(AG_GO_STEP, 30, nullptr);  // out of the routine and on
    expectHistoryIsTheExecutedPath(1024);
    clearBreakpoints();
    breakAt(symbols.at("_timer0_isr"), 2);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | symbols.at("_timer0_isr"));
    expectHistoryIsTheExecutedPath(1024);
}

// 0000 LJMP 0130 ; 000B LJMP 0150 (timer 0)
// 0130 MOV IE,#0 / SETB TF0 / MOV IE,#82h / SJMP 013B / NOP
// 013B INC R7 / SETB TF0 / INC R6 / DJNZ R5,0130 / SJMP $
// 0150 INC 30h / MOV A,30h / JNB ACC.0,0159 / INC 31h / 0159 RETI
// Each pass is cut twice: once right after a jump (its target has not run)
// and once after a plain instruction. (Below 0x100 an address ending in 3 or
// B reads as an interrupt vector, so the code stays above.)
const std::map<uint32_t, Bytes> kInterruptProgram = {
    {0x0000, {0x02, 0x01, 0x30}},
    {0x000B, {0x02, 0x01, 0x50}},
    {0x0130,
     {0x75, 0xA8, 0x00, 0xD2, 0x8D, 0x75, 0xA8, 0x82, 0x80, 0x01, 0x00, 0x0F, 0xD2, 0x8D, 0x0E,
      0xDD, 0xEF, 0x80, 0xFE}},
    {0x0150, {0x05, 0x30, 0xE5, 0x30, 0x30, 0xE0, 0x02, 0x05, 0x31, 0x32}},
};
constexpr uint32_t kInterruptProgramEnd = 0x0141;

TEST_F(TraceGroundTruthTest, interruptsCutTheLineWhereTheyCame) {
    start(false);
    for (const auto& [at, bytes] : kInterruptProgram) load(at, bytes);
    resetAndRecord();
    breakAt(0x013C, 30);  // SETB TF0 in the 30th pass
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | 0x013C);
    AG_GoStep(AG_GO_STEP, 12, nullptr);  // into the routine and back
    expectHistoryIsTheExecutedPath(300);
    clearBreakpoints();
    breakAt(kInterruptProgramEnd);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | kInterruptProgramEnd);
    expectHistoryIsTheExecutedPath(1024);
}

// 24-bit contiguous mode: 4-byte LJMP/LCALL/MOV DPTR, 3-byte AJMP/ACALL.
// 000000 LJMP 000100 ; 00000B LJMP 000200
// 000100 MOV IE,#82h / MOV R5,#20 / 000105 MOV DPTR,#012345 / ACALL 000180 /
//        AJMP 000110 / NOP / 000110 LCALL 000190 / DJNZ R5,000105 / SJMP $
// 000180 INC R6 / CJNE R6,#3,000187 / MOV R6,#0 / NOP / 000187 RET
// 000190 MOV A,R5 / ANL A,#3 / JNZ 000197 / SETB TF0 / 000197 RET
// 000200 INC 30h / RETI
const std::map<uint32_t, Bytes> kFlatProgram = {
    {0x000000, {0x02, 0x00, 0x01, 0x00}},
    {0x00000B, {0x02, 0x00, 0x02, 0x00}},
    {0x000100, {0x75, 0xA8, 0x82, 0x7D, 0x14, 0x90, 0x01, 0x23, 0x45, 0x11, 0x01, 0x80,
                0x01, 0x01, 0x10, 0x00, 0x12, 0x00, 0x01, 0x90, 0xDD, 0xEF, 0x80, 0xFE}},
    {0x000180, {0x0E, 0xBE, 0x03, 0x03, 0x7E, 0x00, 0x00, 0x22}},
    {0x000190, {0xED, 0x54, 0x03, 0x70, 0x02, 0xD2, 0x8D, 0x22}},
    {0x000200, {0x05, 0x30, 0x32}},
};
constexpr uint32_t kFlatProgramEnd = 0x000116;

TEST_F(TraceGroundTruthTest, flatModeProgramWithInterrupts) {
    start(true);
    for (const auto& [at, bytes] : kFlatProgram) load(at, bytes);
    resetAndRecord();
    breakAt(0x000110, 7);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | 0x000110);
    AG_GoStep(AG_GO_STEP, 9, nullptr);
    expectHistoryIsTheExecutedPath(100);
    clearBreakpoints();
    breakAt(kFlatProgramEnd);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | kFlatProgramEnd);
    expectHistoryIsTheExecutedPath(250);
    EXPECT_EQ(probe->withChip([](emulator::Chip& chip) { return chip.readIdata(0x30); }), 5);
}

// A program that switches itself from 16- to 24-bit addressing in a
// straight line, then makes 24-bit calls.
// 0000 LJMP 0100 / 0100 MOV R5,#3 / 0102 MOV ACON,#2 (24-bit from here) /
// 000105 LCALL 000120 / 000109 LCALL 000120 / 00010D SJMP $ / 000120 INC R6 / RET
const std::map<uint32_t, Bytes> kModeSwitchProgram = {
    {0x0000, {0x02, 0x01, 0x00}},
    {0x0100,
     {0x7D, 0x03, 0x75, 0x9D, 0x02, 0x12, 0x00, 0x01, 0x20, 0x12, 0x00, 0x01, 0x20, 0x80, 0xFE}},
    {0x0120, {0x0E, 0x22}},
};

TEST_F(TraceGroundTruthTest, programSwitchingTo24BitModeInAStraightLine) {
    start(true, 2048, "", true);
    for (const auto& [at, bytes] : kModeSwitchProgram) load(at, bytes);
    resetAndRecord();
    breakAt(0x00010D);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    ASSERT_EQ(hostIde.pc, kCode | 0x00010D);
    expectHistoryIsTheExecutedPath(9);
}

}  // namespace
}  // namespace telvora::testing
