// Instruction events, stops and SFR hooks.
#include <gtest/gtest.h>

#include "tests/cpu51/machine.h"

namespace cpu51 {
namespace {

using testing::Machine;

struct Recorder : ExecutionObserver {
    std::vector<InstructionEvent> events;
    size_t stopAfter = SIZE_MAX;
    bool onInstruction(Cpu&, const InstructionEvent& e) override {
        events.push_back(e);
        return events.size() < stopAfter;
    }
};

TEST(Events, eachInstructionReportsItsFlowClass) {
    Machine m;
    // 0x00 LCALL 0x0010; 0x03 CLR A; 0x04 JZ +1 (taken); 0x06 JNZ +0 (not taken);
    // 0x08 SJMP $ ... 0x10 RET
    m.load({0x12, 0x00, 0x10, 0xE4, 0x60, 0x01, 0x00, 0x70, 0x00, 0x80, 0xFE});
    m.cpu.setCode(0x10, 0x22);
    Recorder rec;
    m.cpu.setObserver(&rec);
    m.cpu.run(6);
    struct Expected {
        uint32_t address, nextPc;
        Flow flow;
        bool taken;
    };
    const Expected expected[] = {
        {0x00, 0x10, Flow::call, true},        {0x10, 0x03, Flow::ret, true},
        {0x03, 0x04, Flow::sequential, false}, {0x04, 0x07, Flow::branch, true},
        {0x07, 0x09, Flow::branch, false},     {0x09, 0x09, Flow::jump, true},
    };
    ASSERT_EQ(rec.events.size(), std::size(expected));
    for (size_t i = 0; i < rec.events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.events[i].address, expected[i].address);
        EXPECT_EQ(rec.events[i].nextPc, expected[i].nextPc);
        EXPECT_EQ(rec.events[i].flow, expected[i].flow);
        EXPECT_EQ(rec.events[i].taken, expected[i].taken);
        EXPECT_EQ(rec.events[i].opcode, m.cpu.code(expected[i].address));
    }
}

TEST(Events, interruptEntryAndRetiAreReported) {
    Machine m;
    m.load({0x00, 0x00}, 0x100);
    m.cpu.setCode(0x0B, 0x32);
    m.cpu.addInterruptSource(
        {0x0B, {sfr::TCON, 0x20}, {sfr::IE, 0x02}, {sfr::IP, 0x02}, {}, 1, true});
    m.cpu.setSfr(sfr::IE, 0x82);
    m.cpu.setSfr(sfr::TCON, 0x20);
    Recorder rec;
    m.cpu.setObserver(&rec);
    m.cpu.run(2);
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_EQ(rec.events[1].flow, Flow::interruptEntry);
    EXPECT_EQ(rec.events[1].address, 0x101u);
    EXPECT_EQ(rec.events[1].nextPc, 0x0Bu);
    EXPECT_EQ(rec.events[2].flow, Flow::returnFromInterrupt);
    EXPECT_EQ(rec.events[2].nextPc, 0x101u);
}

TEST(Events, observerCanEndTheRun) {
    Machine m;
    m.load({0x00, 0x00, 0x00, 0x00});
    Recorder rec;
    rec.stopAfter = 2;
    m.cpu.setObserver(&rec);
    RunResult r = m.cpu.run(100);
    EXPECT_EQ(r.executed, 2u);
    EXPECT_EQ(r.reason, StopReason::requested);
}

TEST(Stops, stopAddressHaltsBeforeTheInstructionAndResumesPastIt) {
    Machine m;
    m.load({0x04, 0x04, 0x04, 0x04, 0x80, 0xFE});
    m.cpu.setStopAddresses({0x02});
    RunResult r = m.cpu.run(100);
    EXPECT_EQ(r.reason, StopReason::stopAddress);
    EXPECT_EQ(r.executed, 2u);
    EXPECT_EQ(m.cpu.pc(), 0x02u);
    m.cpu.setStopOnEndlessLoop(true);
    r = m.cpu.run(100);
    EXPECT_EQ(r.reason, StopReason::endlessLoop);
    EXPECT_EQ(r.executed, 3u);
    EXPECT_EQ(m.cpu.a(), 4);
}

TEST(Stops, freshRunStopsAtOnceOnAStopAtThePc) {
    Machine m;
    m.load({0x04});
    m.cpu.setStopAddresses({0x00});
    EXPECT_EQ(m.cpu.run(10).executed, 0u);
    EXPECT_EQ(m.cpu.step().executed, 1u) << "a step ignores stop addresses";
}

TEST(Stops, endlessLoopStopsForEveryJumpToItself) {
    const std::vector<uint8_t> loops[] = {{0x80, 0xFE}, {0x02, 0x00, 0x00}, {0x01, 0x00}};
    for (const auto& code : loops) {
        Machine m;
        m.load(code);
        m.cpu.setStopOnEndlessLoop(true);
        RunResult r = m.cpu.run(1000);
        EXPECT_EQ(r.reason, StopReason::endlessLoop) << int(code[0]);
        EXPECT_EQ(r.executed, 1u);
    }
}

TEST(Stops, limitEndsTheRun) {
    Machine m;
    m.load({0x80, 0xFE});
    RunResult r = m.cpu.run(1000);
    EXPECT_EQ(r.reason, StopReason::limit);
    EXPECT_EQ(r.executed, 1000u);
}

TEST(SfrHooks, readHookSuppliesTheValueWriteHookSeesTheStore) {
    Machine m;
    std::vector<uint8_t> written;
    m.cpu.setSfrReadHook(sfr::P1, [](Cpu&, uint8_t, uint8_t) -> uint8_t { return 0x3C; });
    m.cpu.setSfrWriteHook(sfr::SBUF, [&](Cpu& cpu, uint8_t address, uint8_t value) {
        EXPECT_EQ(address, sfr::SBUF);
        EXPECT_EQ(cpu.sfr(sfr::SBUF), value) << "stored before the hook runs";
        written.push_back(value);
    });
    // MOV A,P1; MOV SBUF,A; MOV SBUF,#0x41
    m.load({0xE5, 0x90, 0xF5, 0x99, 0x75, 0x99, 0x41});
    m.cpu.run(3);
    EXPECT_EQ(m.cpu.a(), 0x3C);
    EXPECT_EQ(written, (std::vector<uint8_t>{0x3C, 0x41}));
}

TEST(SfrHooks, portReadModifyWriteUsesTheLatch) {
    Machine m;
    int reads = 0;
    m.cpu.setSfrReadHook(sfr::P1, [&](Cpu&, uint8_t, uint8_t) -> uint8_t {
        ++reads;
        return 0x00;
    });
    // ANL P1,#0xF0 ; SETB P1.0
    m.load({0x53, 0x90, 0xF0, 0xD2, 0x90});
    m.cpu.run(2);
    EXPECT_EQ(m.cpu.sfr(sfr::P1), 0xF1);
    EXPECT_EQ(reads, 0);
}

TEST(SfrHooks, hookCanChangeStateAndStopTheRun) {
    Machine m;
    m.cpu.setSfrWriteHook(sfr::SBUF, [](Cpu& cpu, uint8_t, uint8_t) {
        cpu.setSfr(sfr::SCON, cpu.sfr(sfr::SCON) | 0x02);
        cpu.requestStop();
    });
    m.load({0x75, 0x99, 0x41, 0x00, 0x00});
    RunResult r = m.cpu.run(10);
    EXPECT_EQ(r.reason, StopReason::requested);
    EXPECT_EQ(r.executed, 1u);
    EXPECT_EQ(m.cpu.sfr(sfr::SCON), 0x02);
    m.cpu.setSfrWriteHook(sfr::SBUF, nullptr);
    EXPECT_EQ(m.cpu.run(2).reason, StopReason::limit);
}

}  // namespace
}  // namespace cpu51

namespace cpu51 {
namespace {

TEST(Events, flowClassByOpcode) {
    const std::pair<uint8_t, Flow> cases[] = {
        {0x01, Flow::jump},       {0xE1, Flow::jump},       {0x02, Flow::jump},
        {0x80, Flow::jump},       {0x11, Flow::call},       {0xF1, Flow::call},
        {0x12, Flow::call},       {0x22, Flow::ret},        {0x32, Flow::returnFromInterrupt},
        {0x10, Flow::branch},     {0x70, Flow::branch},     {0x73, Flow::branch},
        {0xB4, Flow::branch},     {0xBF, Flow::branch},     {0xD5, Flow::branch},
        {0xD8, Flow::branch},     {0xDF, Flow::branch},     {0x00, Flow::sequential},
        {0x90, Flow::sequential}, {0xD4, Flow::sequential}, {0xE0, Flow::sequential},
        {0xA5, Flow::sequential},
    };
    for (const auto& [op, flow] : cases) EXPECT_EQ(flowClass(op), flow) << int(op);
}

}  // namespace
}  // namespace cpu51
