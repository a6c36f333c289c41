// Run control against the emulated probe: counted and command breakpoints,
// stepping, stepping off a breakpoint, the stop request from a second host
// thread, and the instruction history's index rules.

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "driver/session/breakpoints.h"
#include "driver/session/history.h"
#include "emulator/chip.h"
#include "emulator/probe.h"
#include "tests/driver/address_tags.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

constexpr uint8_t kCounter = 0x30;

// 0000 INC 30h; 0002 MOV A,30h; 0004 CJNE A,#5,0000; 0007 SJMP 0007
const std::vector<uint8_t> kCountToFive = {0x05, 0x30, 0xE5, 0x30, 0xB4, 0x05, 0xF9, 0x80, 0xFE};
// 0000 SJMP 0000
const std::vector<uint8_t> kSpin = {0x80, 0xFE};

class RunControlTest : public DriverStateFixture {
  protected:
    void start(const std::vector<uint8_t>& program, bool opcodeBreakpoints = true,
               int32_t loseLinkAfter = -1) {
        emulator::ProbeConfig config;
        config.opcodeBreakpoints = opcodeBreakpoints;
        config.faults.loseLinkAfter = loseLinkAfter;
        probe = emulator::EmulatedProbe::create(config, clock);
        ASSERT_NE(probe, nullptr);
        probe->setLogger([this](const std::string& line) {
            if (line.rfind("-> ", 0) == 0) ++commandPackets;
        });
        probe->withChip([&](emulator::Chip& chip) {
            chip.loadCode(0, program.data(), program.size());
            return 0;
        });
        probe->plug();
        hostIde.handOver();
        ASSERT_EQ(AG_Init(AG_INIT_START, nullptr), 0u) << hostIde.output;
        probe->setLogger(nullptr);
    }
    void TearDown() override {
        endSession();
        DriverStateFixture::TearDown();
    }
    void endSession() {
        AG_Init(AG_INIT_END, nullptr);
        if (probe) probe->unplug();
        probe.reset();
    }
    // Between the cases of a table.
    void endCase() {
        endSession();
        records.clear();
        hostIde.breakpointHead = nullptr;
        restart();
    }

    // Appends an enabled execution breakpoint to the host's list and tells the
    // driver, as the IDE does.
    AgdiBreakpoint& setBreakpoint(uint32_t address, uint32_t count = 1,
                                  const char* command = nullptr) {
        AgdiBreakpoint& b = records.emplace_back();
        b.flags = AG_BP_ENABLED | AG_BP_EXEC;
        b.address = kCode | address;
        b.count = count;
        b.command = command;
        AgdiBreakpoint** link = &hostIde.breakpointHead;
        while (*link != nullptr) link = &(*link)->next;
        *link = &b;
        uint32_t at = b.address;
        AG_BpInfo(11, &at);
        return b;
    }

    // An access breakpoint, announced and committed as the IDE does.
    AgdiBreakpoint& setAccess(uint32_t address, uint8_t access) {
        AgdiBreakpoint& b = records.emplace_back();
        b.flags = AG_BP_ENABLED | AG_BP_ACCESS;
        b.address = address;
        b.accessKind = access;
        b.count = 1;
        AgdiBreakpoint** link = &hostIde.breakpointHead;
        while (*link != nullptr) link = &(*link)->next;
        *link = &b;
        uint32_t at = address;
        const uint16_t number = static_cast<uint16_t>(records.size() - 1);
        AG_BreakFunc(5, number, &at, &b);
        AG_BreakFunc(7, number, &at, &b);
        return b;
    }
    // The host's "BK n": out of the list first, then the driver is told.
    void deleteBreakpoint(int number) {
        AgdiBreakpoint** link = &hostIde.breakpointHead;
        for (int i = 0; i < number; ++i) link = &(*link)->next;
        AgdiBreakpoint* gone = *link;
        *link = gone->next;
        uint32_t at = gone->address;
        AG_BreakFunc(2, static_cast<uint16_t>(number), &at, gone);
    }

    uint8_t counter() {
        return probe->withChip([](emulator::Chip& chip) { return chip.readIdata(kCounter); });
    }

    RecordingHost hostIde;
    std::shared_ptr<emulator::EmulatedProbe> probe;
    std::deque<AgdiBreakpoint> records;
    int32_t commandPackets = 0;  // up to the end of the start
};

TEST_F(RunControlTest, countedBreakpointStopsOnTheHitItCounts) {
    struct Case {
        uint32_t count;
        uint8_t counterAtStop;
    };
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{4, 4}}) {
        SCOPED_TRACE(c.count);
        start(kCountToFive);
        setBreakpoint(0x0000, c.count);
        EXPECT_EQ(AG_GoStep(AG_GO_RUN, 0, nullptr), 0u);
        EXPECT_EQ(hostIde.pc, kCode | 0x0000);
        EXPECT_EQ(counter(), c.counterAtStop);
        EXPECT_FALSE(session().cpuRunning);
        endCase();
    }
}

TEST_F(RunControlTest, commandBreakpointRunsItsCommandAtEachHitAndNeverStops) {
    start(kCountToFive);
    setBreakpoint(0x0000, 1, "D D:0x30");
    setBreakpoint(0x0007);
    hostIde.commands.clear();
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    EXPECT_EQ(hostIde.pc, kCode | 0x0007);
    EXPECT_EQ(counter(), 5);
    EXPECT_EQ(hostIde.commands, std::vector<std::string>(4, "D D:0x30"));
}

// 0000 MOV DPTR,#3; 0003 MOV A,#1; 0005 MOVX @DPTR,A; 0006 MOV DPTR,#5;
// 0009 MOVX @DPTR,A; 000A NOP; 000B MOV 31h,A; 000D SJMP 000D
const std::vector<uint8_t> kThreeWrites = {0x90, 0x00, 0x03, 0x74, 0x01, 0xF0, 0x90, 0x00,
                                           0x05, 0xF0, 0x00, 0xF5, 0x31, 0x80, 0xFE};

TEST_F(RunControlTest, accessBreakpointsInTwoSpacesStopAtTheFirstReached) {
    start(kThreeWrites);
    hostIde.commands.clear();
    setAccess(0xF0000031, 0x02);
    setAccess(0x01000005, 0x02);
    ASSERT_TRUE(hostIde.commands.empty());
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    EXPECT_EQ(hostIde.pc, kCode | 0x000A);
    AG_GoStep(AG_GO_RUN, 0, nullptr);
    EXPECT_EQ(hostIde.pc, kCode | 0x000D);
}

TEST_F(RunControlTest, evictedAccessBreakpointLeavesTheNewOneArmed) {
    start(kThreeWrites);
    setAccess(0x01000003, 0x02);
    hostIde.commands.clear();
    setAccess(0x01000005, 0x02);
    ASSERT_EQ(hostIde.commands, std::vector<std::string>{"BK 0"});
    deleteBreakpoint(0);
    uint32_t backstop = kCode | 0x000D;  // where a lost breakpoint lets it run to
    AG_GoStep(AG_GO_UNTIL, 0, &backstop);
    EXPECT_EQ(hostIde.pc, kCode | 0x000A);
}

TEST_F(RunControlTest, goUntilStopsAtTheAddressWithoutAHostBreakpoint) {
    start(kCountToFive);
    uint32_t until = kCode | 0x0007;
    AG_GoStep(AG_GO_UNTIL, 0, &until);
    EXPECT_EQ(hostIde.pc, kCode | 0x0007);
    EXPECT_EQ(counter(), 5);
    // The temporary comparator is gone again.
    EXPECT_EQ(queryBreakpoint(until), 1);
}

TEST_F(RunControlTest, stepCountExecutesThatManyInstructions) {
    start(kCountToFive);
    AG_GoStep(AG_GO_STEP, 3, nullptr);
    EXPECT_EQ(hostIde.pc, kCode | 0x0000);  // INC, MOV, CJNE back to the start
    EXPECT_EQ(counter(), 1);
    AG_GoStep(AG_GO_STEP, 1, nullptr);
    EXPECT_EQ(hostIde.pc, kCode | 0x0002);
}

// Without opcode breakpoints the IP cannot leave a comparator address by
// itself: the driver steps off it before it loads the comparators.
TEST_F(RunControlTest, goingFromABreakpointStepsOffItFirstWithoutOpcodeBreakpoints) {
    for (const bool opcode : {false, true}) {
        SCOPED_TRACE(opcode);
        start(kCountToFive, opcode);
        setBreakpoint(0x0000);
        setBreakpoint(0x0002);
        std::vector<std::string> packets;
        probe->setLogger([&](const std::string& line) {
            if (line.rfind("-> ", 0) == 0) packets.push_back(line.substr(3, 2));
        });
        AG_GoStep(AG_GO_RUN, 0, nullptr);
        probe->setLogger(nullptr);
        EXPECT_EQ(hostIde.pc, kCode | 0x0002);
        EXPECT_EQ(counter(), 1);
        size_t firstStep = packets.size(), firstLoad = packets.size();
        for (size_t i = packets.size(); i-- > 0;) {
            if (packets[i] == "04") firstStep = i;
            if (packets[i] == "12") firstLoad = i;
        }
        if (opcode)
            EXPECT_LT(firstLoad, firstStep);
        else
            EXPECT_LT(firstStep, firstLoad);
        endCase();
    }
}

TEST_F(RunControlTest, stopRequestFromAnotherThreadEndsARun) {
    start(kSpin);
    std::thread runner([] { AG_GoStep(AG_GO_RUN, 0, nullptr); });
    while (!probe->running()) std::this_thread::yield();
    EXPECT_EQ(AG_GoStep(AG_GO_STOP, 0, nullptr), 1u);
    runner.join();
    EXPECT_FALSE(probe->running());
    EXPECT_FALSE(session().cpuRunning);
    EXPECT_FALSE(session().stopRequested);
    EXPECT_EQ(hostIde.pc & 0xFFFFFF, 0u);
    EXPECT_EQ(hostIde.stopRequests, 0);
}

TEST_F(RunControlTest, linkLostDuringARunEndsTheSessionThroughTheHost) {
    start(kSpin);
    const int32_t startPackets = commandPackets;
    endCase();
    // The probe falls silent a few polls into the run.
    start(kSpin, true, startPackets + 8);
    EXPECT_EQ(AG_GoStep(AG_GO_RUN, 0, nullptr), 0u);
    EXPECT_TRUE(session().linkLost);
    EXPECT_FALSE(session().cpuRunning);
    EXPECT_EQ(hostIde.stopRequests, 1);
    EXPECT_EQ(AG_GoStep(AG_GO_STEP, 1, nullptr), 0u);
    EXPECT_EQ(hostIde.stopRequests, 1);
}

TEST_F(RunControlTest, stopWhileStoppedReportsStoppedWithoutAPacket) {
    start(kSpin);
    std::vector<std::string> packets;
    probe->setLogger([&](const std::string& line) {
        if (line.rfind("-> ", 0) == 0) packets.push_back(line);
    });
    EXPECT_EQ(AG_GoStep(AG_GO_STOP, 0, nullptr), 1u);
    probe->setLogger(nullptr);
    EXPECT_TRUE(packets.empty());
    EXPECT_FALSE(session().stopRequested);
}

TEST_F(RunControlTest, historyIndexRules) {
    resetSessionState();
    for (uint32_t a = 1; a <= 3; ++a) addHistoryEntry(0x100 * a);  // 0x300 newest
    struct Case {
        uint16_t code;
        int32_t index;
        int32_t direction;
        uint32_t expected;
    };
    const Case cases[] = {
        {AG_HIST_NEXT_INDEX, 0, 1, 1},
        {AG_HIST_NEXT_INDEX, 2, 1, 3},
        {AG_HIST_NEXT_INDEX, 3, 1, 0},
        {AG_HIST_NEXT_INDEX, 2, 0, 1},
        {AG_HIST_NEXT_INDEX, 0, 0, 0},
        {AG_HIST_ENTRY, 1, 0, kCode | 0x300},
        {AG_HIST_ENTRY, 3, 0, kCode | 0x100},
        {AG_HIST_ENTRY, 1025, 0, 0},
        {AG_HIST_COUNT, 0, 0, 3},
        {2, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AG_HistFunc(c.code, c.index, c.direction), c.expected)
            << "code " << c.code << " index " << c.index << " direction " << c.direction;

    session().cpuRunning = true;
    EXPECT_EQ(AG_HistFunc(AG_HIST_COUNT, 0, 0), 0u);
    session().cpuRunning = false;
    clearHistory();
    EXPECT_EQ(AG_HistFunc(AG_HIST_NEXT_INDEX, 0, 1), 0u);
}

TEST_F(RunControlTest, historyKeepsTheNewest1024Entries) {
    resetSessionState();
    for (uint32_t a = 0; a < kHistorySize + 6; ++a) addHistoryEntry(a);
    EXPECT_EQ(session().historyCount, kHistorySize);
    EXPECT_EQ(historyEntry(1), kCode | (kHistorySize + 5));
    EXPECT_EQ(historyEntry(kHistorySize), kCode | 6);
}

}  // namespace
}  // namespace telvora::testing
