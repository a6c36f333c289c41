// The hardware trace: read lengths, the status rules, the rebuild of the
// executed path from trace entries over the code image, the history and the
// settings dialog.

#include "driver/ui/trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpu51/core.h"
#include "driver/session/history.h"
#include "driver/session/session.h"
#include "driver/ui/instruction_set.h"
#include "driver/ui/trace_dialog.h"
#include "tests/driver/commands_fake_probe.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(TraceInstructionSet, lengthsAndClassesAgreeWithTheCore) {
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        const auto o = static_cast<uint8_t>(op);
        // Lengths are compared for both address modes, since the same opcode can differ in length
        // when the 24-bit flag is set; the two class enums are distinct types, so they are
        // compared as ints.
        EXPECT_EQ(instructionLength(o, false), cpu51::instructionLength(o, false));
        EXPECT_EQ(instructionLength(o, true), cpu51::instructionLength(o, true));
        EXPECT_EQ(static_cast<int>(instructionClass(o)), static_cast<int>(cpu51::flowClass(o)));
    }
}

TEST(TraceInstructionSet, jumpTargets) {
    struct Case {
        uint32_t at;
        Bytes code;
        bool mode24;
        uint32_t target;
    };
    // The AJMP/ACALL rows are worked from the next address: at 0x120000 the 3-byte AJMP ends at
    // 0x120003, whose bits 23-19 give 0x100000; opcode 0xE1 puts 7 in bits 18-16 (0x070000), and
    // the operand bytes give 0xABCD, so the target is 0x17ABCD.
    const Case cases[] = {
        {0x0100, {0x80, 0xFE}, false, 0x0100},               // SJMP $
        {0x0100, {0x80, 0x10}, false, 0x0112},               // SJMP forward
        {0x0100, {0x02, 0x12, 0x34}, false, 0x1234},         // LJMP
        {0x07FE, {0xE1, 0x55}, false, 0x0F55},               // AJMP: page of the next address
        {0x0100, {0x12, 0x01, 0x23, 0x45}, true, 0x012345},  // LCALL, 24-bit
        {0x0100, {0x31, 0x01, 0x80}, true, 0x010180},        // ACALL: bits 18-16 from opcode
        {0x07FFFD, {0x01, 0x00, 0x10}, true, 0x080010},      // AJMP: bits 23-19 of next PC
        {0x120000, {0xE1, 0xAB, 0xCD}, true, 0x17ABCD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(jumpTarget(c.at, c.code[0], c.code.data() + 1, c.mode24), c.target);
    }
}

TEST(TraceReadLength, followsTheStatusTheSizeCodeAndTheMode) {
    using namespace trace_status;
    struct Case {
        uint8_t flags;
        uint16_t count;
        uint8_t sizeCode;
        uint32_t ipBuffer;
        bool mode24;
        uint32_t length;
    };
    // Each expected length counts the status byte that comes before the entries, as the first row
    // shows: 40 counted bytes are read as 41.
    const Case cases[] = {
        {kHasData, 40, 0x00, 2048, false, 41},
        {kHasData | kWrapped, 0, 0xF8, 2048, false, 1025},
        {kHasData | kWrapped, 0, 0xF8, 2048, true, 1024},
        {kHasData | kWrapped, 0, 0xC0, 4096, false, 4097},  // never more than the IP has
        {kHasData | kWrapped, 0, 0x00, 512, true, 511},
        {kHasData | kWrapped, 0, 0xFF, 2048, true, 127},
        {kHasData | kWrapped, 0, 0x00, 16384, true, 16384},
        {kHasData | kWrapped, 0, 0x00, 16384, false, 16383},  // cut on an entry boundary
        {kHasData | kReadAnyway, 0, 0x00, 2048, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.flags) << " " << int(c.sizeCode) << " " << c.mode24);
        EXPECT_EQ(traceReadLength(c.flags, c.count, c.sizeCode, c.ipBuffer, c.mode24), c.length);
    }
}

// 0100 MOV A,#1 / 0102 LJMP 0105 / 0105 SJMP $ ; 0000 ... 000B RETI
class TraceDecodeTest : public FakeProbeTest {
  protected:
    // The code image has zeros over 0x0000-0x00FF, RETI at the 0x000B vector, and the
    // three-instruction program at 0x0100 that the class comment describes; the other tests walk
    // over these bytes.
    void SetUp() override {
        FakeProbeTest::SetUp();
        // History is session state reached through session(), not fixture state, so it is cleared
        // on both sides of every test to keep tests independent.
        clearHistory();
        settings().traceEnable = 1;
        ipCaps().traceAvailable = true;
        ipCaps().traceBufferSize = 2048;
        store(0x0000, Bytes(0x100, 0x00));
        store(0x000B, {0x32});
        store(0x0100, {0x74, 0x01, 0x02, 0x01, 0x05, 0x80, 0xFE});
    }
    void TearDown() override {
        clearHistory();
        FakeProbeTest::TearDown();
    }
    static void store(uint32_t at, const Bytes& code) {
        storeCodeImage(at, code.data(), static_cast<int>(code.size()));
    }
    // The probe's read stream: a status byte, then the entries newest first.
    void entries(const std::vector<uint32_t>& oldestFirst, uint8_t flags = trace_status::kHasData) {
        // Each entry goes out as two bytes, high byte first, in reverse order: {0x0100, 0x0105}
        // gives {flags, 0x01, 0x05, 0x01, 0x00}.
        probe->traceData = {flags};
        for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) {
            probe->traceData.push_back(static_cast<uint8_t>(*it >> 8));
            probe->traceData.push_back(static_cast<uint8_t>(*it));
        }
        // The count is two bytes per entry and is sent low byte first after the flags, so two
        // entries give status {flags, 4, 0}.
        const auto count = static_cast<uint16_t>(oldestFirst.size() * 2);
        probe->traceStatus = {flags, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    }
    // Oldest first, as executed.
    static std::vector<uint32_t> history() {
        std::vector<uint32_t> out;
        // historyEntry(1) is the newest entry, so walking from historyCount down to 1 yields
        // execution order; the mask drops the top byte (0xFF in these tests).
        for (uint32_t i = session().historyCount; i >= 1; --i)
            out.push_back(historyEntry(i) & 0xFFFFFF);
        return out;
    }
    size_t traceReadBytes() const {
        size_t n = 0;
        // Byte 1 of each read command is its requested length, as in {0x2F, 64, 0x01}.
        for (const auto& p : probe->commands(cmd::kTraceRead)) n += p[1];
        return n;
    }
    std::vector<Bytes> traceCommands() const { return probe->commands(cmd::kTrace); }
    static const Bytes& stopPacket() {
        static const Bytes stop = {0x2E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
        return stop;
    }
};

TEST_F(TraceDecodeTest, armSendsStartWithModeAndSizeCode) {
    settings().traceSize = 0xF8;
    // Arming twice shows that the only change from flatMode is 0x40 in the third byte (0x01
    // becomes 0x41), while the size code 0xF8 goes out as the fourth byte.
    armTrace();
    session().flatMode = true;
    armTrace();
    const auto sent = traceCommands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x2E, 0x01, 0x01, 0xF8, 0x01, 0x00, 0x00}));
    EXPECT_EQ(sent[1], (Bytes{0x2E, 0x01, 0x41, 0xF8, 0x01, 0x00, 0x00}));
}

TEST_F(TraceDecodeTest, statusDecidesWhetherToReadAndToStop) {
    struct Case {
        std::array<uint8_t, 3> status;
        size_t read;
        bool stopped;
        const char* output;
    };
    // The rows show how the status steers the read. A count of 6 reads 7 bytes, the status plus
    // three entries. The 0x05 row reads only the status byte even though its count is zero. The
    // 0x09 row reads nothing, prints the message and adds no history.
    const Case cases[] = {
        {{0x00, 0, 0}, 0, false, ""},
        {{0x01, 0, 0}, 0, true, ""},
        {{0x01, 6, 0}, 7, true, ""},
        {{0x05, 0, 0}, 1, true, ""},
        {{0x09, 6, 0}, 0, true, "CPU code uses TRACE buffer area. Change size of TRACE buffer.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status[0]));
        probe->packets.clear();
        output.clear();
        clearHistory();
        probe->traceStatus = c.status;
        probe->traceData = {0x01, 0x01, 0x05, 0x01, 0x05, 0x01, 0x05};  // SJMP $ three times
        setPcCopies(0xFF000105);
        collectTrace(false);
        EXPECT_EQ(traceReadBytes(), c.read);
        const auto sent = traceCommands();
        // The stop command is checked as the last trace command sent, so a stop followed by
        // another trace command would still fail.
        EXPECT_EQ(sent.back() == stopPacket(), c.stopped);
        EXPECT_EQ(output, c.output);
        if (c.status[0] & trace_status::kAreaUsed) {
            EXPECT_EQ(session().historyCount, 0u);
        }
    }
}

TEST_F(TraceDecodeTest, wrappedBufferReadsInPacketsOf64WithTheFirstMarked) {
    probe->traceStatus = {0x03, 0, 0};
    settings().traceSize = 0xF8;
    collectTrace(false);
    const auto reads = probe->commands(cmd::kTraceRead);
    // 1025 bytes split into sixteen 64-byte packets and one 1-byte packet, giving 17 reads; only
    // the first carries 0x01 in its third byte.
    ASSERT_EQ(reads.size(), 17u);
    EXPECT_EQ(reads.front(), (Bytes{0x2F, 64, 0x01}));
    EXPECT_EQ(reads[1], (Bytes{0x2F, 64, 0x00}));
    EXPECT_EQ(reads.back(), (Bytes{0x2F, 1, 0x00}));
    EXPECT_EQ(traceReadBytes(), 1025u);
}

TEST_F(TraceDecodeTest, runThroughAJumpAddsTheLineAndWhereTheCpuWentOn) {
    entries({0x0100, 0x0105});
    setPcCopies(0xFF000200);  // stopped elsewhere
    collectTrace(false);
    // From 0x0100 the walk adds MOV at 0x0100 and the LJMP at 0x0102, which reaches the next entry
    // 0x0105; 0x0105 is added because the PC (0x0200) shows the CPU went past it.
    EXPECT_EQ(history(), (std::vector<uint32_t>{0x0100, 0x0102, 0x0105}));
    EXPECT_EQ(traceCommands().back(), stopPacket());
}

TEST_F(TraceDecodeTest, runEndingOnItsLastEntryAddsNothingAfterIt) {
    entries({0x0100, 0x0105});
    setPcCopies(0xFF000105);
    collectTrace(false);
    // With the PC equal to the last entry, that entry has not executed yet, so the history ends at
    // the LJMP.
    EXPECT_EQ(history(), (std::vector<uint32_t>{0x0100, 0x0102}));
}

TEST_F(TraceDecodeTest, runStoppedInsideAStraightLineAddsTheLineUpToThePc) {
    store(0x0200, {0x00, 0x00, 0x74, 0x05, 0x00, 0x80, 0xFE});  // NOP NOP MOV A,#5 NOP SJMP $
    entries({0x0100, 0x0200});
    store(0x0102, {0x02, 0x02, 0x00});  // LJMP 0200
    setPcCopies(0xFF000204);
    collectTrace(false);
    // The walk from 0x0200 covers NOP, NOP, then the 2-byte MOV, and stops at 0x0204 because that
    // is the PC.
    EXPECT_EQ(history(), (std::vector<uint32_t>{0x0100, 0x0102, 0x0200, 0x0201, 0x0202}));
}

TEST_F(TraceDecodeTest, lineFallingOntoALoopHeadRunsOnToTheBranch) {
    // 0200 MOV R7,#3 / 0202 INC 30h / 0204 DJNZ R7,0202 / 0206 SJMP $
    store(0x0200, {0x7F, 0x03, 0x05, 0x30, 0xDF, 0xFC, 0x80, 0xFE});
    entries({0x0200, 0x0202, 0x0202, 0x0206});
    setPcCopies(0xFF000206);
    collectTrace(false);
    // The first entry's walk passes the next entry 0x0202 and runs on to the DJNZ at 0x0204. Each
    // 0x0202 entry then adds 0x0202 and 0x0204. Three loop passes give seven addresses, and
    // 0x0206, the PC, is not added.
    EXPECT_EQ(history(),
              (std::vector<uint32_t>{0x0200, 0x0202, 0x0204, 0x0202, 0x0204, 0x0202, 0x0204}));
}

TEST_F(TraceDecodeTest, interruptVectorEntryAddsTheCutInstructionWithoutAWalk) {
    entries({0x0100, 0x000B});
    setPcCopies(0xFF00000B);
    collectTrace(false);
    // A jump to the vector 0x000B counts as an interrupt: 0x0100 is added alone, with no walk
    // toward the vector.
    EXPECT_EQ(history(), (std::vector<uint32_t>{0x0100}));
}

TEST_F(TraceDecodeTest, incorrectDataStopsTheRebuild) {
    struct Case {
        std::vector<uint32_t> entries;
        std::vector<uint32_t> added;
    };
    store(0x0110, {0x02, 0x90, 0x00});  // LJMP 9000, outside the code
    // Case one adds entries up to 0x0105, then stops at the 0x9000 entry. Case two adds 0x0110,
    // then stops because its LJMP leaves for 0x9000 instead of reaching 0x0100. Both cases print
    // the same message.
    const Case cases[] = {
        {{0x0100, 0x0105, 0x9000, 0x0100}, {0x0100, 0x0102, 0x0105}},  // an entry outside
        {{0x0110, 0x0100}, {0x0110}},                                  // a walk outside
    };
    for (const Case& c : cases) {
        clearHistory();
        output.clear();
        entries(c.entries);
        setPcCopies(0xFF000000);
        collectTrace(false);
        EXPECT_EQ(history(), c.added);
        EXPECT_EQ(output, "TRACE buffer contains incorrect data.\n");
    }
}

TEST_F(TraceDecodeTest, stepAddsTheInstructionThatRan) {
    struct Case {
        uint32_t start;
        std::vector<uint32_t> entries;
        std::vector<uint32_t> added;
    };
    store(0x0120, {0x60, 0x02});  // JZ
    // In step mode only the instruction at the start address is added, whatever comes after it
    // (the JZ at 0x0120 branching to 0x0124 still adds only 0x0120). If the first entry is the
    // vector 0x000B, nothing is added.
    const Case cases[] = {
        {0x0100, {0x0100}, {0x0100}},
        {0x0102, {0x0102, 0x0105}, {0x0102}},
        {0x0120, {0x0120, 0x0124}, {0x0120}},
        {0x0120, {0x000B}, {}},  // an interrupt came first
        {0x0100, {0x000B}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        clearHistory();
        probe->pc = c.start;
        armTrace();
        entries(c.entries);
        collectTrace(true);
        EXPECT_EQ(history(), c.added);
    }
}

TEST_F(TraceDecodeTest, fullHistoryDropsItsOldestEntry) {
    // Addresses 0..1023 fill the history; stored entries carry 0xFF in the top byte, and the
    // oldest (0) sits at position 1024.
    for (uint32_t a = 0; a < kHistorySize; ++a) addHistoryEntry(a);
    EXPECT_EQ(session().historyCount, 1024u);
    EXPECT_EQ(historyEntry(1024), 0xFF000000u);
    addHistoryEntry(0x5000);
    EXPECT_EQ(session().historyCount, 1024u);
    // Adding to a full history shifts everything by one: the new entry becomes position 1, 0 drops
    // out, and 1 moves to position 1024.
    EXPECT_EQ(historyEntry(1), 0xFF005000u);
    EXPECT_EQ(historyEntry(1024), 0xFF000001u);
    EXPECT_EQ(histFunc(1, 1025, 0), 0u);
}

class TraceDialogTest : public DriverStateFixture {};

TEST_F(TraceDialogTest, listsTheSizesBelowTheIpBufferThenMax) {
    ipCaps().traceBufferSize = 512;
    settings().traceEnable = 1;
    settings().traceSize = 0xF8;  // beyond the list: "Max"
    dialogs.expect({"5132 select #0", "ok"});
    runTraceSettingsDialog();
    EXPECT_TRUE(dialogs.errors().empty());
    // Selecting the first list entry and pressing OK stores 0xFF as the size code.
    EXPECT_EQ(settings().traceSize, 0xFF);

    settings().traceSize = 0xF8;
    dialogs.expect({"cancel"});
    CTraceDlg shown;
    shown.doModal();
    // With a 512-byte IP buffer the list holds two sizes plus Max; a stored code not in the list
    // (0xF8) selects Max at index 2, and Cancel leaves the code unchanged.
    EXPECT_EQ(shown.entries(IDC_TRACE_LIMIT),
              (std::vector<std::string>{"128 Bytes", "256 Bytes", "Max"}));
    EXPECT_EQ(shown.selection(IDC_TRACE_LIMIT), 2);
    EXPECT_EQ(settings().traceSize, 0xF8);
}

TEST_F(TraceDialogTest, enableBoxSwitchesTheLimitAndOkTakesBoth) {
    ipCaps().traceBufferSize = 4096;
    settings().traceEnable = 0;
    settings().traceSize = 0xFE;
    CTraceDlg dialog;
    dialogs.expect({"5082 click", "5132 select Max", "ok"});
    EXPECT_EQ(dialog.doModal(), platform::ui::kIdOk);
    EXPECT_TRUE(dialogs.errors().empty()) << dialogs.errors()[0];
    EXPECT_EQ(settings().traceEnable, 1);
    // Enabling and then picking Max stores size code 0x00.
    EXPECT_EQ(settings().traceSize, 0x00);

    CTraceDlg off;
    dialogs.expect({"5082 click", "5132 select #1", "ok"});
    off.doModal();
    // The second click turns the trace off again, so the list is disabled and the scripted
    // selection is reported as an error; OK still saves traceEnable 0.
    EXPECT_FALSE(dialogs.errors().empty());  // a disabled list takes no selection
    EXPECT_FALSE(off.enabled(IDC_TRACE_LIMIT_LABEL));
    EXPECT_EQ(settings().traceEnable, 0);
}

TEST_F(TraceDialogTest, hardwareTraceMenuEntryOpensTheDialog) {
    // The trace entry is the third entry of the menu table, and its handler is called with the
    // entry itself.
    AgdiMenuEntry* trace = menuTable() + 2;
    EXPECT_STREQ(trace->label, "Hardware Trace");
    dialogs.expect({"cancel"});
    trace->handler(trace);
    EXPECT_EQ(dialogs.modalRuns(), 1u);
}

}  // namespace
}  // namespace telvora::testing
