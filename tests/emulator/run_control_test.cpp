// Run, step, comparators and the trace unit on small hand-assembled programs.

#include <gtest/gtest.h>

#include "cpu51/core.h"
#include "emulator/probe.h"
#include "probe_test_util.h"

namespace emulator::test {
namespace {

// 0000 MOV A,#3 / MOV R0,#2 / LCALL 0020 / DJNZ R0,0004 / SJMP $
// 0020 INC A / CJNE A,#5,0026 / MOV A,#0 / 0026 RET
const Bytes kMain = {0x74, 0x03, 0x78, 0x02, 0x12, 0x00, 0x20, 0xD8, 0xFB, 0x80, 0xFE};
const Bytes kSub = {0x04, 0xB4, 0x05, 0x02, 0x74, 0x00, 0x22};
constexpr uint32_t kEnd = 0x0009;

void loadPathProgram(ProbeEngine& p) {
    loadProgram(p, 0x0000, kMain);
    loadProgram(p, 0x0020, kSub);
}

// Program comparator 0 enabled at address, in each link's encoding.
std::vector<Bytes> breakpointPackets(InterfaceKind kind, uint32_t address) {
    const uint8_t a2 = uint8_t(address >> 16), a1 = uint8_t(address >> 8), a0 = uint8_t(address);
    switch (kind) {
        case InterfaceKind::WBUS:
            return {{0x12, 0x01, a2, a1, a0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
        case InterfaceKind::JTAG:
            return {{0x12, 0x03, a2, a1, a0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {0x12, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
        case InterfaceKind::YBUS:
            return {{0x12, 0x01, a2, a1, a0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {0x12, 0x85, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    }
    return {};
}

// Rebuilds the executed path from trace entries (oldest first): from each
// entry the flow falls through until an instruction that is not sequential;
// the last entry runs up to the address where the CPU stopped.
std::vector<uint32_t> rebuildPath(const cpu51::Cpu& cpu, const std::vector<uint32_t>& entries,
                                  uint32_t stopPc) {
    std::vector<uint32_t> path;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t a = entries[i];
        for (int guard = 0; guard < 1000 && a != stopPc; ++guard) {
            path.push_back(a);
            const uint8_t op = cpu.code(a);
            if (cpu51::flowClass(op) != cpu51::Flow::sequential) break;
            a += cpu51::instructionLength(op, false);
        }
    }
    return path;
}

TEST(RunControl, breakpointInEachEncodingStopsRunAndStep) {
    for (InterfaceKind kind : {InterfaceKind::WBUS, InterfaceKind::JTAG, InterfaceKind::YBUS}) {
        ProbeEngine probe{ramConfig(kind)};
        exchange(probe, {0x01, uint8_t(kind), 0, 0, 0, 0, 2, 0, 0, 0, 0});
        loadPathProgram(probe);
        for (const Bytes& packet : breakpointPackets(kind, 0x0020)) exchange(probe, packet);
        EXPECT_EQ(exchange(probe, {0x04}), (Bytes{0, 2, 0, 0}));
        EXPECT_EQ(exchange(probe, {0x04}), (Bytes{0, 4, 0, 0}));
        EXPECT_EQ(exchange(probe, {0x04}), (Bytes{2, 0x20, 0, 0})) << "step onto a comparator";
        exchange(probe, {0x11, 0, 0, 0});
        EXPECT_EQ(exchange(probe, {0x02}), Bytes{1});
        EXPECT_EQ(exchange(probe, {0x06}), Bytes{1});
        probe.advance(1);
        EXPECT_EQ(exchange(probe, {0x06}), Bytes{2});
        EXPECT_EQ(exchange(probe, {0x10}), (Bytes{0x20, 0, 0}));
    }
}

TEST(RunControl, ybusSummaryDisablesEntriesItLeavesOut) {
    ProbeEngine probe{ramConfig(InterfaceKind::YBUS)};
    loadPathProgram(probe);
    exchange(probe, {0x12, 0x01, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    exchange(probe, {0x12, 0x02, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    exchange(probe, {0x12, 0x86, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // only entry 1
    exchange(probe, {0x02});
    probe.advance(1);
    EXPECT_EQ(exchange(probe, {0x10}), (Bytes{0x07, 0, 0}));
}

TEST(RunControl, stopReportsWhereTheCpuWas) {
    ProbeEngine probe{ramConfig()};
    loadPathProgram(probe);
    exchange(probe, {0x02});
    probe.advance(5);
    EXPECT_EQ(exchange(probe, {0x06}), Bytes{1});
    EXPECT_EQ(exchange(probe, {0x03}), (Bytes{0, 0x09, 0, 0}));
    EXPECT_EQ(exchange(probe, {0x06}), Bytes{0});
}

TEST(RunControl, dataComparatorsStopAfterTheMatchingAccess) {
    struct Case {
        const char* name;
        Bytes program;
        Bytes packet;
        uint32_t stopPc;
    } cases[] = {
        // MOV DPTR,#1234 / MOV A,#41 / loop: MOVX @DPTR,A / INC A / SJMP loop; stop on 0x43
        // written.
        {"externalWriteWithValue",
         {0x90, 0x12, 0x34, 0x74, 0x41, 0xF0, 0x04, 0x80, 0xFC},
         {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x43, 0x00, 0x12, 0x34},
         0x0006},
        // NOP / NOP / MOV 30h,#7 / SJMP $; stop on any write of 30h.
        {"directWrite",
         {0x00, 0x00, 0x75, 0x30, 0x07, 0x80, 0xFE},
         {0x12, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x30, 0, 0, 0, 0, 0},
         0x0005},
        // MOV R0,#40h / MOV A,@R0 / SJMP $; stop on the indirect read.
        {"indirectRead",
         {0x78, 0x40, 0xE6, 0x80, 0xFE},
         {0x12, 0, 0, 0, 0, 0x01, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0},
         0x0003},
    };
    for (const Case& c : cases) {
        ProbeEngine probe{ramConfig(InterfaceKind::WBUS)};
        loadProgram(probe, 0, c.program);
        exchange(probe, c.packet);
        exchange(probe, {0x02});
        probe.advance(1);
        EXPECT_EQ(exchange(probe, {0x06}), Bytes{2}) << c.name;
        EXPECT_EQ(exchange(probe, {0x10}), (Bytes{uint8_t(c.stopPc), 0, 0})) << c.name;
    }
}

TEST(Trace, entriesRebuildTheExecutedPath) {
    ProbeEngine twin{ramConfig()};
    loadPathProgram(twin);
    std::vector<uint32_t> truePath;
    while (twin.chip().pc() != kEnd) {
        truePath.push_back(twin.chip().pc());
        exchange(twin, {0x04});
    }

    ProbeEngine probe{ramConfig()};
    loadPathProgram(probe);
    for (const Bytes& packet : breakpointPackets(InterfaceKind::YBUS, kEnd))
        exchange(probe, packet);
    exchange(probe, {0x2E, 1, 0x01, 0x00, 1, 0, 0});
    exchange(probe, {0x02});
    probe.advance(1);
    ASSERT_EQ(exchange(probe, {0x10}), (Bytes{kEnd, 0, 0}));

    const auto entries = readTraceEntries(probe, 2);
    const std::vector<uint32_t> expectedEntries = {0x0000, 0x0020, 0x0026, 0x0007, 0x0004,
                                                   0x0020, 0x0024, 0x0007, 0x0009};
    EXPECT_EQ(entries, expectedEntries);
    EXPECT_EQ(rebuildPath(probe.chip().cpu(), entries, kEnd), truePath);
    exchange(probe, {0x2E, 1, 0, 0, 0, 0, 0});
}

TEST(Trace, wrappedBufferKeepsTheNewestEntries) {
    ProbeEngine probe{ramConfig()};
    loadPathProgram(probe);                           // ends in SJMP $: one entry per loop
    exchange(probe, {0x2E, 1, 0x01, 0xFF, 1, 0, 0});  // 128 bytes
    exchange(probe, {0x02});
    probe.advance(1);
    exchange(probe, {0x03});
    const Bytes status = exchange(probe, {0x2E, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(status, (Bytes{0x03, 128, 0}));
    const auto entries = readTraceEntries(probe, 2);
    ASSERT_EQ(entries.size(), 64u);
    for (uint32_t e : entries) EXPECT_EQ(e, kEnd);
}

TEST(Trace, wideModeEntriesCarryTheModeFlag) {
    ProbeConfig config = ramConfig();
    config.mode24 = true;
    config.codeRamSize = 0x20000;
    ProbeEngine probe{config};
    loadProgram(probe, 0x000000, {0x02, 0x01, 0x00, 0x00});  // LJMP 010000
    loadProgram(probe, 0x010000, {0x80, 0xFE});
    for (const Bytes& packet : breakpointPackets(InterfaceKind::YBUS, 0x010000))
        exchange(probe, packet);
    exchange(probe, {0x2E, 1, 0x41, 0x00, 1, 0, 0});
    exchange(probe, {0x02});
    probe.advance(1);
    EXPECT_EQ(exchange(probe, {0x2E, 0, 0, 0, 0, 0, 0}), (Bytes{0x01, 6, 0}));
    const Bytes data = exchange(probe, {0x2F, 7, 1});
    EXPECT_EQ(data, (Bytes{0x01, 0x81, 0x00, 0x00, 0x80, 0x00, 0x00}));
}

TEST(Trace, stepRecordsItsStartAndTarget) {
    ProbeEngine probe{ramConfig()};
    loadPathProgram(probe);
    exchange(probe, {0x11, 0, 0, 0x04});
    exchange(probe, {0x2E, 1, 0x01, 0x00, 1, 0, 0});
    exchange(probe, {0x04});  // LCALL 0020
    EXPECT_EQ(readTraceEntries(probe, 2), (std::vector<uint32_t>{0x0004, 0x0020}));
}

TEST(Trace, interruptEntryRecordsWhereTheLineWasCutAndTheVector) {
    ProbeEngine probe{ramConfig()};
    // MOV IE,#82h / SETB TF0 / NOP / SJMP $ ; 000B: RETI
    loadProgram(probe, 0x0000, {0x75, 0xA8, 0x82, 0xD2, 0x8D, 0x00, 0x80, 0xFE});
    loadProgram(probe, 0x000B, {0x32});
    for (const Bytes& packet : breakpointPackets(InterfaceKind::YBUS, 0x0006)) {
        exchange(probe, packet);
    }
    exchange(probe, {0x2E, 1, 0x01, 0x00, 1, 0, 0});
    exchange(probe, {0x02});
    probe.advance(1);
    ASSERT_EQ(exchange(probe, {0x10}), (Bytes{0x06, 0, 0}));
    // SETB TF0 at 0003 raises the flag in its last cycle, so the NOP at 0005
    // is the last instruction before the vector.
    EXPECT_EQ(readTraceEntries(probe, 2), (std::vector<uint32_t>{0x0000, 0x0005, 0x000B, 0x0006}));
}

TEST(Trace, interruptRightAfterAJumpTakesBackTheTargetThatNeverRan) {
    ProbeEngine probe{ramConfig()};
    // SETB TF0 / MOV IE,#82h / SJMP 0008 ; 0008: SJMP $ ; 000B: RETI
    loadProgram(probe, 0x0000, {0xD2, 0x8D, 0x75, 0xA8, 0x82, 0x80, 0x01, 0x00, 0x80, 0xFE});
    loadProgram(probe, 0x000B, {0x32});
    exchange(probe, {0x2E, 1, 0x01, 0x00, 1, 0, 0});
    exchange(probe, {0x04});  // SETB TF0
    exchange(probe, {0x04});  // MOV IE: the interrupt waits one more instruction
    exchange(probe, {0x04});  // SJMP 0008, then the vector
    exchange(probe, {0x04});  // RETI back to 0008
    EXPECT_EQ(readTraceEntries(probe, 2), (std::vector<uint32_t>{0x0000, 0x0005, 0x000B, 0x0008}));
}

TEST(Trace, programWritingTheTraceAreaIsReported) {
    struct {
        uint8_t dptrHigh, dptrLow;
        uint8_t flags;
    } cases[] = {{0x0F, 0xF0, 0x09}, {0x0F, 0x00, 0x01}};  // area: 0F80-0FFF
    for (const auto& c : cases) {
        ProbeConfig config = ramConfig();
        config.traceAreaEnd = 0x1000;
        ProbeEngine probe{config};
        // MOV DPTR,#addr / MOVX @DPTR,A / SJMP $
        loadProgram(probe, 0, {0x90, c.dptrHigh, c.dptrLow, 0xF0, 0x80, 0xFE});
        exchange(probe, {0x2E, 1, 0x01, 0xFF, 1, 0, 0});
        exchange(probe, {0x04});
        exchange(probe, {0x04});
        EXPECT_EQ(exchange(probe, {0x2E, 0, 0, 0, 0, 0, 0}).at(0), c.flags) << int(c.dptrLow);
    }
}

TEST(VirtualTime, cpuRunsInstructionsPerVirtualMillisecond) {
    ProbeConfig config = ramConfig();
    config.instructionsPerMs = 100;
    platform::VirtualClock clock;
    auto probe = EmulatedProbe::create(config, clock);
    probe->withChip([](Chip& c) {
        const Bytes loop = {0x05, 0x30, 0x80, 0xFC};  // INC 30h / SJMP back
        c.loadCode(0, loop.data(), loop.size());
        c.run();
        return 0;
    });
    clock.sleep(3);
    EXPECT_EQ(probe->withChip([](Chip& c) { return c.readIdata(0x30); }), 150);
    EXPECT_TRUE(probe->running());
}

}  // namespace
}  // namespace emulator::test
