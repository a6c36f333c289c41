// Watchdog, SPI and the two I2C controllers against the scripted host.
#include <gtest/gtest.h>

#include <string>

#include "simulator/core/timing.h"
#include "simulator/units/i2cm.h"
#include "simulator/units/i2cm_dialog.h"
#include "simulator/units/i2cs.h"
#include "simulator/units/i2cs_dialog.h"
#include "simulator/units/spi.h"
#include "simulator/units/spi_dialog.h"
#include "simulator/units/watchdog.h"
#include "simulator/units/watchdog_dialog.h"
#include "tests/simulator/timer_uart_host.h"

namespace tlv51test {
namespace {

using tlv51::Vtr;
namespace sfr = tlv51::sfr;
namespace wd = tlv51::wd;

class UnitsTest : public TimerUartTest {
  protected:
    // WDCON written by the program after the timed-access unlock.
    static void unlockedWrite(uint8_t value) {
        write(sfr::TA, wd::kUnlock1);
        write(sfr::TA, wd::kUnlock2);
        write(sfr::WDCON, value);
    }
};

// ---- watchdog ------------------------------------------------------------------------

struct TimeoutCase {
    const char* name;
    uint8_t select;  // WD1:WD0
    uint8_t wdcon;   // set with the unlock before time runs
    uint64_t periods;
    bool wdif, reset;
};

class WatchdogTimeouts : public UnitsTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(WatchdogTimeouts, flagAndResetAtTheirPeriods) {
    const TimeoutCase& c = GetParam();
    write(sfr::CKCON, static_cast<uint8_t>(sfr(sfr::CKCON) | (c.select << wd::kSelectShift)));
    if (c.wdcon != 0) unlockedWrite(c.wdcon);
    advance(c.periods);
    EXPECT_EQ((sfr(sfr::WDCON) & wd::WDIF) != 0, c.wdif);
    EXPECT_EQ(fake().commands.size(), c.reset ? 1u : 0u);
    if (c.reset) {
        EXPECT_EQ(fake().commands[0], "RESET");
    }
    EXPECT_EQ((sfr(sfr::WDCON) & wd::WTRF) != 0, c.reset);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchdogTimeouts,
    ::testing::Values(TimeoutCase{"noFlagOnePeriodEarly", 0, 0, 131071, false, false},
                      TimeoutCase{"flagAt131072", 0, 0, 131072, true, false},
                      TimeoutCase{"noResetWithoutEwt", 0, 0, 131584, true, false},
                      TimeoutCase{"noResetOnePeriodEarly", 0, wd::EWT, 131583, true, false},
                      TimeoutCase{"resetAt131584WithEwt", 0, wd::EWT, 131584, true, true},
                      TimeoutCase{"select1FlagAt2Pow20", 1, 0, 1048576, true, false},
                      TimeoutCase{"select3NotYet", 3, wd::EWT, 67109375, true, false},
                      TimeoutCase{"select3Reset", 3, wd::EWT, 67109376, true, true}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return std::string(info.param.name); });

TEST_F(UnitsTest, unlockedRestartZeroesTheCountersAndLeavesRwtClear) {
    advance(100000);
    unlockedWrite(wd::RWT | wd::EWT);
    EXPECT_EQ(sfr(sfr::WDCON), wd::EWT);
    EXPECT_EQ(tlv51::watchdogState.timeoutCounter, 0u);
    EXPECT_EQ(tlv51::watchdogState.resetCounter, 0u);
    advance(100000);  // would have timed out without the restart
    EXPECT_EQ(sfr(sfr::WDCON) & wd::WDIF, 0);
    // The unlock was used up: a plain write is undone.
    write(sfr::WDCON, 0);
    EXPECT_EQ(sfr(sfr::WDCON), wd::EWT);
}

// The scripted host carries a RESET out later, as tlvsim does at the end of
// the instruction: the chip still comes out of it with WTRF (and EWT) set.
TEST_F(UnitsTest, watchdogResetLeavesWtrfSetWhenTheHostResetsLater) {
    unlockedWrite(wd::EWT);
    advance(131584);
    ASSERT_EQ(fake().commands.size(), 1u);
    ASSERT_EQ(tlv51::chipReset(), 1u);
    EXPECT_EQ(sfr(sfr::WDCON) & (wd::WTRF | wd::EWT), wd::WTRF | wd::EWT);
    ASSERT_EQ(tlv51::chipReset(), 1u);  // any other reset clears it
    EXPECT_EQ(sfr(sfr::WDCON), 0);
}

TEST_F(UnitsTest, unlockSequence) {
    struct Case {
        const char* name;
        std::vector<uint8_t> ta;
        bool unlocked;
    } cases[] = {
        {"aaThen55", {0xAA, 0x55}, true},
        {"otherValuesBetweenDoNotCancel", {0xAA, 0x12, 0x55}, true},
        {"55Alone", {0x55}, false},
        {"wrongOrder", {0x55, 0xAA}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(tlv51::chipReset(), 1u);
        for (uint8_t v : c.ta) write(sfr::TA, v);
        write(sfr::WDCON, wd::EWT);
        EXPECT_EQ(sfr(sfr::WDCON), c.unlocked ? wd::EWT : 0) << c.name;
    }
}

TEST_F(UnitsTest, chipResetAfterALongRunStartsTheWatchdogAfresh) {
    advance(131000);
    tlv51::mainClock.clockPeriods = 0;  // the main-clock reset's part
    ASSERT_EQ(tlv51::chipReset(), 1u);
    advance(1000);
    tlv51::watchdogUpdate();
    EXPECT_EQ(sfr(sfr::WDCON) & wd::WDIF, 0);
    EXPECT_EQ(tlv51::watchdogState.timeoutCounter, 1000u);
}

TEST_F(UnitsTest, watchdogDialogShowsCountsAndWritesWithoutUnlock) {
    tlv51::UnitDialog& d = open(tlv51::watchdogDialog);
    EXPECT_EQ(d.text(tlv51::watchdogid::kResetIn), "<Disabled>");
    EXPECT_EQ(d.text(tlv51::watchdogid::kOverflowIn), "131072 clocks");
    EXPECT_EQ(d.selection(tlv51::watchdogid::kTimeout), 0);
    ASSERT_TRUE(d.userClick(tlv51::watchdogid::kEwt));
    EXPECT_EQ(sfr(sfr::WDCON), wd::EWT);
    advance(72);
    tlv51::refreshDialog(tlv51::watchdogDialog);
    EXPECT_EQ(d.text(tlv51::watchdogid::kResetIn), "131512 clocks");
    EXPECT_EQ(d.text(tlv51::watchdogid::kOverflowIn), "131000 clocks");
    ASSERT_TRUE(d.userSelect(tlv51::watchdogid::kTimeout, 2));
    EXPECT_EQ(sfr(sfr::CKCON) & wd::kSelectMask, 0x80);
    ASSERT_TRUE(d.userEdit(tlv51::watchdogid::kWdcon, "0"));
    EXPECT_EQ(sfr(sfr::WDCON), 0);
    write(sfr::WDCON, wd::EWT);  // the program still needs the unlock
    EXPECT_EQ(sfr(sfr::WDCON), 0);
}

// ---- SPI -------------------------------------------------------------------------------

TEST_F(UnitsTest, spiDialogShowsTheMasterClockAndChoosesTheRate) {
    fake().oscillator = 24000000;
    poke(sfr::SPCR, 0x23);
    tlv51::UnitDialog& d = open(tlv51::spiDialog);
    EXPECT_EQ(d.selection(tlv51::spiid::kClockRate), 7);
    EXPECT_EQ(d.entries(tlv51::spiid::kClockRate)[7], "Fosc / 512");
    EXPECT_EQ(d.text(tlv51::spiid::kMasterClock), "46875");
    poke(sfr::SPCR, 0xFF);
    ASSERT_TRUE(d.userSelect(tlv51::spiid::kClockRate, 2));  // Fosc / 16
    EXPECT_EQ(sfr(sfr::SPCR), 0xDE);
    tlv51::refreshDialog(tlv51::spiDialog);
    EXPECT_EQ(d.text(tlv51::spiid::kMasterClock), "1500000");
    ASSERT_TRUE(d.userEdit(tlv51::spiid::kSpdr, "0x5A"));
    EXPECT_EQ(sfr(sfr::SPDR), 0x5A);
    EXPECT_EQ(sfr(sfr::SPSR), 0);                   // no transfer, no flag
    ASSERT_TRUE(d.userClick(tlv51::spiid::kSpif));  // show only
    EXPECT_FALSE(d.checked(tlv51::spiid::kSpif));
    EXPECT_EQ(sfr(sfr::SPSR), 0);
    ASSERT_TRUE(d.userClick(tlv51::spiid::kSsPin));
    EXPECT_EQ(vtr(Vtr::PORT_SPI).value, tlv51::spi::kSsPin);
}

// ---- I2C -------------------------------------------------------------------------------

TEST(I2cmPeriod, periodAndFrequencyTexts) {
    struct Case {
        uint8_t tp;
        uint32_t fosc, low, high;
        const char *period, *frequency;
    } cases[] = {
        {3, 20000000, 6, 4, "4000 nS", "250 kHz"},
        {0, 20000000, 2, 2, "400 nS", "2 MHz"},
        {0x83, 20000000, 6, 4, "4000 nS", "250 kHz"},  // the speed-mode bit is no period bit
        {3, 0, 6, 4, "-", "-"},
    };
    for (const Case& c : cases) {
        uint32_t p = tlv51::i2cm::sclPeriod(c.tp, c.fosc, c.low, c.high);
        EXPECT_EQ(tlv51::i2cm::periodText(p), c.period);
        EXPECT_EQ(tlv51::i2cm::frequencyText(p), c.frequency);
    }
}

TEST_F(UnitsTest, i2cmDialogSetsItsDefaultsAndSharesTheControlCell) {
    fake().oscillator = 20000000;
    poke(sfr::I2CMTP, 0xFF);
    tlv51::UnitDialog& d = open(tlv51::i2cmDialog);
    EXPECT_EQ(sfr(sfr::I2CMTP), 0x13);                      // 3 under the mask 0xEF
    EXPECT_EQ(d.selection(tlv51::i2cm::kConfig[0].id), 4);  // SCL low 6
    EXPECT_EQ(d.text(tlv51::i2cmid::kPeriod), "20000 nS");  // D = 0x13
    ASSERT_TRUE(d.userEdit(tlv51::i2cmid::kTimerPeriod, "3"));
    ASSERT_TRUE(d.userSelect(tlv51::i2cm::kConfig[0].id, 0));  // SCL low 2
    ASSERT_TRUE(d.userSelect(tlv51::i2cm::kConfig[1].id, 0));  // SCL high 2
    tlv51::refreshDialog(tlv51::i2cmDialog);
    EXPECT_EQ(d.text(tlv51::i2cmid::kPeriod), "1600 nS");
    EXPECT_EQ(d.text(tlv51::i2cmid::kFrequency), "625 kHz");
    ASSERT_TRUE(d.userClick(tlv51::i2cmid::kRun));
    tlv51::refreshDialog(tlv51::i2cmDialog);
    EXPECT_TRUE(d.checked(tlv51::i2cmid::kBusy));
    EXPECT_EQ(d.text(tlv51::i2cmid::kStatus), "0x01");
}

TEST_F(UnitsTest, i2csDialogSharesBitZeroAndKeepsTheWholeAddress) {
    tlv51::UnitDialog& d = open(tlv51::i2csDialog);
    ASSERT_TRUE(d.userClick(tlv51::i2csid::kDa));
    tlv51::refreshDialog(tlv51::i2csDialog);
    EXPECT_TRUE(d.checked(tlv51::i2csid::kRreq));
    ASSERT_TRUE(d.userEdit(tlv51::i2csid::kOwnAddress, "0x80"));
    EXPECT_EQ(sfr(sfr::I2CSADR), 0x80);
}

}  // namespace
}  // namespace tlv51test
