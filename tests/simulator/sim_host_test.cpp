// tlvsim's host on its own: watches, host timers, interrupts and the reset
// request, driven through the host functions a library would call.
#include "simhost/sim_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "hosts/simulator/console.h"
#include "tests/simulator/sim_fixture.h"

namespace tlvsim {
namespace {

std::vector<std::string> calls;
void onP1Read() {
    calls.push_back("read");
    simHost().setSfrReadValue(0x3C);
}
void onP1Write() {
    uint32_t value = 0, previous = 0;
    simHost().readSfr(0x90, &value, &previous, 0xFF);
    calls.push_back("write " + std::to_string(value) + " after " + std::to_string(previous));
}
void onTimer() {
    calls.push_back("timer at " + std::to_string(simHost().hostPeriods()));
}
void onVtr() {
    calls.push_back("vtr");
}
void writeBack() {
    calls.push_back("self");
    simHost().writeSfr(0xA0, 0x55, 0xFF);  // its own SFR again: no nested call
}
void askReset() {
    simHost().executeCommand("RESET");
}

class HostTest : public tlv51test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        calls.clear();
    }
};

TEST_F(HostTest, cpuReadsSeeTheWatchsValueAndWritesKeepThePreviousOne) {
    SimHost& h = host();
    ASSERT_EQ(h.watchSfr(0x90, &onP1Read, AGSI_READ), 1);
    ASSERT_EQ(h.watchSfr(0x90, &onP1Write, AGSI_WRITE), 1);
    h.cpu().setSfr(0x90, 0xFF);
    // MOV A,P1; MOV P1,#0x12; MOV P1,#0x34
    loadCode({0xE5, 0x90, 0x75, 0x90, 0x12, 0x75, 0x90, 0x34});
    h.step(3);
    EXPECT_EQ(h.cpu().a(), 0x3C);
    EXPECT_EQ(sfr(0x90), 0x34);  // the read value does not change the cell
    std::vector<std::string> expected = {"read", "write 18 after 255", "write 52 after 18"};
    EXPECT_EQ(calls, expected);
}

TEST_F(HostTest, aWatchIsNotReenteredByItsOwnWrite) {
    host().watchSfr(0xA0, &writeBack, AGSI_WRITE);
    host().writeSfr(0xA0, 0x01, 0xFF);
    EXPECT_EQ(calls, std::vector<std::string>{"self"});
    EXPECT_EQ(sfr(0xA0), 0x55);
}

TEST_F(HostTest, writesChangeOnlyTheMaskBitsAndMemoryWritesFireNothing) {
    host().watchSfr(0xA0, &onVtr, AGSI_WRITE);
    host().cpu().setSfr(0xA0, 0xF0);
    host().writeSfr(0xA0, 0x0F, 0x3C);
    EXPECT_EQ(sfr(0xA0), 0xCC);
    uint8_t value = 0x11;
    host().writeMemory(AGSI_ADDR(AGSI_SPACE_DATA, 0xA0), 1, &value);
    EXPECT_EQ(sfr(0xA0), 0x11);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(HostTest, timersCountTwelvePeriodsPerMachineCycle) {
    SimHost& h = host();
    AGSITIMER t = h.createTimer(&onTimer);
    ASSERT_NE(t, 0u);
    loadCode({0x00, 0x00, 0x00, 0x00, 0x00});  // NOPs: one cycle each
    h.setTimer(t, 30);                         // due within the third NOP
    h.step(5);
    EXPECT_EQ(calls, std::vector<std::string>{"timer at 36"});
    h.setTimer(t, 12);
    h.setTimer(t, AGSI_TIMER_CANCEL);
    h.step(2);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(HostTest, vtrWatchesFireOnEveryWriteAndS0outReachesTheSerialWindow) {
    SimHost& h = host();
    AGSIVTR in = h.defineVtr("S0IN", AGSI_VTR_WORD, 0);
    AGSIVTR out = h.defineVtr("S0OUT", AGSI_VTR_WORD, 0);
    h.watchVtr(in, &onVtr);
    std::ostringstream window;
    Console console(h, window);
    h.serialOut = [&](uint32_t v) { console.serialCharacter(v); };
    EXPECT_TRUE(console.execute("S0IN = 0x41"));
    EXPECT_TRUE(console.execute("S0IN = 0x41"));
    EXPECT_EQ(calls.size(), 2u);
    h.writeVtr(out, 'h');
    h.writeVtr(out, 'i');
    EXPECT_EQ(window.str(), "hi");
    EXPECT_FALSE(console.execute("S0IN = 0x1x"));
}

TEST_F(HostTest, interruptsFollowTheDeclaredRecordsOnTwoLevels) {
    ASSERT_TRUE(attach());
    SimHost& h = host();
    h.cpu().setCode(0x0B, 0x00);  // timer 0 vector: NOP
    h.cpu().setCode(0x03, 0x00);
    loadCode({0x00, 0x00});
    EXPECT_EQ(h.isInInterrupt(), AGSI_NO_INTERRUPT);
    h.cpu().setSfr(0xA8, 0x82);  // EA, ET0
    h.cpu().setSfr(0x88, 0x20);  // TF0
    h.step(1);
    EXPECT_EQ(h.cpu().pc(), 0x0Bu);
    EXPECT_EQ(h.isInInterrupt(), AGSI_LOW_PRIORITY);
    EXPECT_EQ(sfr(0x88) & 0x20, 0);  // "Timer 0" clears its request
    // INT0 with high priority interrupts the low-priority routine.
    h.cpu().setSfr(0xA8, 0x83);
    h.cpu().setSfr(0xB8, 0x01);
    h.cpu().setSfr(0x88, 0x03);  // IE0 with IT0 (edge)
    h.step(1);
    EXPECT_EQ(h.cpu().pc(), 0x03u);
    EXPECT_EQ(h.isInInterrupt(), AGSI_HIGH_PRIORITY);
}

TEST_F(HostTest, aResetAskedForByTheLibraryWaitsForTheInstruction) {
    ASSERT_TRUE(attach());
    SimHost& h = host();
    AGSITIMER t = h.createTimer(&askReset);
    loadCode({0x00, 0x00, 0x00, 0x80, 0xFE});  // NOPs, then SJMP $
    h.setTimer(t, 20);
    h.cpu().setSfr(0xA0, 0x00);
    RunOutcome outcome = h.step(3);
    EXPECT_EQ(outcome.cause, StopCause::Reset);
    EXPECT_EQ(outcome.executed, 2u);
    EXPECT_EQ(h.cpu().pc(), 0u);
    EXPECT_EQ(sfr(0xA0), 0xFF);  // the chip reset ran
    EXPECT_EQ(h.executeCommand("G"), 0);
}

}  // namespace
}  // namespace tlvsim
