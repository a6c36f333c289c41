// Ports, external interrupts and the power management unit against the
// scripted host: program accesses, pin VTR writes and the dialogs.
#include <gtest/gtest.h>

#include <vector>

#include "simulator/units/extint.h"
#include "simulator/units/extint_dialog.h"
#include "simulator/units/pmu.h"
#include "simulator/units/pmu_dialog.h"
#include "simulator/units/ports.h"
#include "simulator/units/ports_dialog.h"
#include "tests/simulator/timer_uart_host.h"

namespace tlv51test {
namespace {

using tlv51::Vtr;
namespace sfr = tlv51::sfr;
namespace portsid = tlv51::portsid;

class IoUnitTest : public TimerUartTest {
  protected:
    size_t portErrors() const {
        size_t n = 0;
        for (const auto& box : boxes_.asked()) n += box.caption == "Port error";
        return n;
    }
};

// ---- ports ---------------------------------------------------------------------

TEST_F(IoUnitTest, latchWritesPullPinsLowAndNeverRaiseThem) {
    write(sfr::P1, 0x0F);
    EXPECT_EQ(vtr(Vtr::PORT1).value, 0x0Fu);
    write(sfr::P1, 0xFF);
    EXPECT_EQ(vtr(Vtr::PORT1).value, 0x0Fu);  // stays low until raised from outside
    setVtr(Vtr::PORT1, 0xFF);
    EXPECT_EQ(vtr(Vtr::PORT1).value, 0xFFu);
    EXPECT_EQ(read(sfr::P1), 0xFF);
    EXPECT_EQ(portErrors(), 0u);
}

TEST_F(IoUnitTest, programReadsLatchAndPins) {
    struct Case {
        uint8_t latch, pins, read;
    } cases[] = {{0xF0, 0xFF, 0xF0}, {0xF0, 0x3C, 0x30}, {0xFF, 0x5A, 0x5A}, {0x00, 0xFF, 0x00}};
    for (const Case& c : cases) {
        poke(sfr::P0, c.latch);
        vtr(Vtr::PORT0).value = c.pins;
        EXPECT_EQ(read(sfr::P0), c.read) << int(c.latch) << " " << int(c.pins);
    }
}

TEST_F(IoUnitTest, outsideHighOnAnOutputPinIsCorrectedAndWarnedWithoutBeep) {
    write(sfr::P3, 0x0F);
    setVtr(Vtr::PORT3, 0xFF);
    EXPECT_EQ(vtr(Vtr::PORT3).value, 0x0Fu);
    ASSERT_EQ(portErrors(), 1u);
    EXPECT_EQ(boxes_.asked()[0].text,
              "You have tried to modify a port pin\nwhich is configured as output!\n");
    EXPECT_FALSE(boxes_.asked()[0].beepFirst);
    setVtr(Vtr::PORT3, 0x05);  // lowering pins is always fine
    EXPECT_EQ(vtr(Vtr::PORT3).value, 0x05u);
    EXPECT_EQ(portErrors(), 1u);
}

TEST_F(IoUnitTest, pinBoxesAreRefusedOnOutputPins) {
    struct Case {
        uint8_t latch;
        int bit;
        bool allowed;
    } cases[] = {{0x00, 0, false}, {0x00, 5, false}, {0x01, 0, true}, {0x01, 7, false}};
    tlv51::UnitDialog& d = open(tlv51::portsDialog);
    for (const Case& c : cases) {
        write(sfr::P2, c.latch);
        vtr(Vtr::PORT2).value = 0x00;
        tlv51::refreshDialog(tlv51::portsDialog);
        const size_t before = portErrors();
        ASSERT_TRUE(d.userClick(portsid::pinBox(2, c.bit)));
        tlv51::refreshDialog(tlv51::portsDialog);
        EXPECT_EQ(d.checked(portsid::pinBox(2, c.bit)), c.allowed);
        EXPECT_EQ(vtr(Vtr::PORT2).value, c.allowed ? 1u << c.bit : 0u) << int(c.latch) << c.bit;
        EXPECT_EQ(portErrors() - before, c.allowed ? 0u : 1u) << int(c.latch) << c.bit;
    }
}

TEST_F(IoUnitTest, pinsFieldMasksByTheLatchAndWarns) {
    write(sfr::P1, 0x0F);
    tlv51::UnitDialog& d = open(tlv51::portsDialog);
    ASSERT_TRUE(d.userEdit(portsid::kPorts[1].pins, "0FFh"));
    EXPECT_EQ(vtr(Vtr::PORT1).value, 0x0Fu);
    EXPECT_EQ(portErrors(), 1u);
    ASSERT_TRUE(d.userEdit(portsid::kPorts[1].pins, "zz"));  // invalid: nothing changes
    EXPECT_EQ(vtr(Vtr::PORT1).value, 0x0Fu);
    EXPECT_EQ(d.text(portsid::kPorts[1].pins), "0x0F");
}

TEST_F(IoUnitTest, latchFieldAndBoxesDriveThePins) {
    tlv51::UnitDialog& d = open(tlv51::portsDialog);
    EXPECT_EQ(d.text(portsid::kPorts[0].latch), "0xFF");
    EXPECT_TRUE(d.checked(portsid::pinBox(0, 7)));
    ASSERT_TRUE(d.userEdit(portsid::kPorts[0].latch, "0x3C"));
    EXPECT_EQ(sfr(sfr::P0), 0x3C);
    EXPECT_EQ(vtr(Vtr::PORT0).value, 0x3Cu);
    ASSERT_TRUE(d.userClick(portsid::latchBox(0, 2)));  // clears latch bit 2 and its pin
    EXPECT_EQ(sfr(sfr::P0), 0x38);
    EXPECT_EQ(vtr(Vtr::PORT0).value, 0x38u);
    tlv51::refreshDialog(tlv51::portsDialog);
    EXPECT_EQ(d.text(portsid::kPorts[0].pins), "0x38");
    EXPECT_FALSE(d.checked(portsid::pinBox(0, 2)));
}

TEST_F(IoUnitTest, displayOnlyDisablesPinControlsAndLatchWritesLeaveThePins) {
    tlv51::chip.displayOnly = true;
    tlv51::UnitDialog& d = open(tlv51::portsDialog);
    EXPECT_FALSE(d.enabled(portsid::kPorts[3].pins));
    EXPECT_FALSE(d.enabled(portsid::pinBox(0, 0)));
    EXPECT_TRUE(d.enabled(portsid::kPorts[3].latch));
    write(sfr::P1, 0x00);
    EXPECT_EQ(vtr(Vtr::PORT1).value, 0xFFu);
}

// ---- external interrupts ---------------------------------------------------------------

// Each step sets the EXTINT pins (all others high) and expects TCON's IE0.
struct PinStep {
    uint32_t extint;
    bool ie0;
};
struct Int0Case {
    const char* name;
    uint8_t tcon;  // IT0 or not
    std::vector<PinStep> steps;
};

TEST_F(IoUnitTest, int0InLevelAndEdgeMode) {
    const Int0Case cases[] = {
        {"levelFollowsThePin", 0x00, {{0x7E, true}, {0x7F, false}, {0x7E, true}}},
        {"edgeSetsOnFallAndKeepsOnRise", tlv51::ext::IT0, {{0x7E, true}, {0x7F, true}}},
    };
    for (const Int0Case& c : cases) {
        poke(sfr::TCON, c.tcon);
        setVtr(Vtr::EXTINT, 0x7F);
        for (const PinStep& s : c.steps) {
            setVtr(Vtr::EXTINT, s.extint);
            EXPECT_EQ((sfr(sfr::TCON) & tlv51::ext::IE0) != 0, s.ie0) << c.name << " " << s.extint;
        }
        EXPECT_EQ(sfr(sfr::TCON) & tlv51::ext::IT0, c.tcon) << c.name;
    }
}

TEST_F(IoUnitTest, edgeModeClearedFlagWaitsForTheNextFall) {
    poke(sfr::TCON, tlv51::ext::IT0);
    setVtr(Vtr::EXTINT, 0x7E);
    write(sfr::TCON, tlv51::ext::IT0);  // the CPU took the interrupt; the pin is still low
    EXPECT_EQ(sfr(sfr::TCON) & tlv51::ext::IE0, 0);
    setVtr(Vtr::EXTINT, 0x7F);
    setVtr(Vtr::EXTINT, 0x7E);
    EXPECT_NE(sfr(sfr::TCON) & tlv51::ext::IE0, 0);
}

TEST_F(IoUnitTest, int5HeldLowSetsItsFlagOnce) {
    setVtr(Vtr::EXTINT, 0x7F);  // levels start remembered low: a fall needs a high first
    setVtr(Vtr::EXTINT, 0x5F);  // INT5 low
    EXPECT_NE(sfr(sfr::EIF) & tlv51::ext::INT5, 0);
    write(sfr::EIF, 0);  // the program clears it
    setVtr(Vtr::EXTINT, 0x5F);
    write(sfr::IE, 0x80);
    EXPECT_EQ(sfr(sfr::EIF) & tlv51::ext::INT5, 0);
    setVtr(Vtr::EXTINT, 0x7F);
    setVtr(Vtr::EXTINT, 0x5F);  // a new falling edge
    EXPECT_NE(sfr(sfr::EIF) & tlv51::ext::INT5, 0);
}

TEST_F(IoUnitTest, levelInputsFollowTheirPins) {
    setVtr(Vtr::EXTINT, 0x7F & ~0x1Cu);  // INT2..INT4 low
    EXPECT_EQ(sfr(sfr::EIF) & 0x1F, 0x07);
    setVtr(Vtr::EXTINT, 0x7F);
    EXPECT_EQ(sfr(sfr::EIF) & 0x1F, 0x00);
}

TEST_F(IoUnitTest, int3IsFlaggedAgainOnRoutineEntryWhileItsPinIsLow) {
    poke(sfr::EIE, tlv51::ext::INT3);
    setVtr(Vtr::EXTINT, 0x77);  // INT3 low: flagged, latch set outside any routine
    ASSERT_NE(sfr(sfr::EIF) & tlv51::ext::INT3, 0);
    fake().inInterrupt = 1;
    std::vector<uint8_t> seen;
    clearLogs();
    const int before = fake().windowUpdates;
    write(sfr::IE, 0x80);  // a watched write inside the routine
    EXPECT_NE(sfr(sfr::EIF) & tlv51::ext::INT3, 0);
    EXPECT_EQ(fake().previous[sfr::EIF] & tlv51::ext::INT3, 0);  // it was cleared on the way
    EXPECT_EQ(fake().windowUpdates - before, 2);
    EXPECT_FALSE(tlv51::extintState.entry3);

    // With 0xCE bits 1..0 = 2 the flag is kept: no clearing write.
    fake().inInterrupt = 0;
    write(sfr::IE, 0x80);
    poke(sfr::EXIMODE, 0x02);
    fake().inInterrupt = 1;
    fake().previous[sfr::EIF] = 0xFF;
    write(sfr::IE, 0x80);
    EXPECT_EQ(fake().previous[sfr::EIF] & tlv51::ext::INT3, tlv51::ext::INT3);
}

TEST_F(IoUnitTest, dialogOpeningMakesRememberedLevelsHigh) {
    poke(sfr::TCON, tlv51::ext::IT0);
    setVtr(Vtr::EXTINT, 0x7E);
    write(sfr::TCON, tlv51::ext::IT0);  // flag taken; INT0 stays low
    tlv51::UnitDialog& d = open(tlv51::extintDialog);
    EXPECT_EQ(d.text(tlv51::extintid::kPx0), "PX0");
    EXPECT_FALSE(d.enabled(tlv51::extintid::kInt2Pin));
    EXPECT_FALSE(d.checked(tlv51::extintid::kInt0Pin));
    write(sfr::EIE, 0);
    EXPECT_NE(sfr(sfr::TCON) & tlv51::ext::IE0, 0);
}

TEST_F(IoUnitTest, extIntDialogPinBoxEvaluatesAndBitBoxesDoNot) {
    tlv51::UnitDialog& d = open(tlv51::extintDialog);
    ASSERT_TRUE(d.userClick(tlv51::extintid::kInt1Pin));  // pin goes low, level mode
    EXPECT_EQ(vtr(Vtr::EXTINT).value, 0x7Du);
    EXPECT_NE(sfr(sfr::TCON) & tlv51::ext::IE1, 0);
    ASSERT_TRUE(d.userClick(tlv51::extintid::kEint2 + 3));
    EXPECT_EQ(sfr(sfr::EIE), tlv51::ext::INT5);
    ASSERT_TRUE(d.userClick(tlv51::extintid::kIt1));  // memory write: no evaluation
    EXPECT_EQ(sfr(sfr::TCON) & 0x0C, 0x0C);
}

TEST_F(IoUnitTest, resetWritesDoNotEvaluate) {
    setVtr(Vtr::EXTINT, 0x7E);
    ASSERT_EQ(tlv51::chipReset(), 1u);
    EXPECT_EQ(sfr(sfr::TCON) & tlv51::ext::IE0, 0);  // cleared by the reset, not set again
    EXPECT_EQ(vtr(Vtr::EXTINT).value, 0x7Eu);        // the reset leaves the pins alone
}

// ---- power management ------------------------------------------------------------------

TEST_F(IoUnitTest, hipAndLipFollowTheRoutineLevelAtWatchedWrites) {
    struct Step {
        int level;
        uint8_t sfr;
        uint8_t status;
    } steps[] = {
        {2, sfr::IE, 0x40},      // high-priority routine: first watched write
        {0, sfr::STATUS, 0x40},  // an unwatched register changes nothing
        {0, sfr::TCON, 0x00},    // after the return
        {1, sfr::EIF, 0x20},     // low-priority routine
        {2, sfr::WDCON, 0x40},   // interrupted by a high-priority one
        {2, sfr::SFR_C9, 0x40}, {1, sfr::SFR_C0, 0x20}, {0, sfr::SCON0, 0x00},
    };
    for (const Step& s : steps) {
        fake().inInterrupt = s.level;
        write(s.sfr, sfr(s.sfr));
        EXPECT_EQ(sfr(sfr::STATUS), s.status) << s.level << " " << int(s.sfr);
    }
    poke(sfr::STATUS, 0x0F);  // SPTA/SPRA bits go with a level change
    fake().inInterrupt = 2;
    write(sfr::IE, 0);
    EXPECT_EQ(sfr(sfr::STATUS), 0x40);
    poke(sfr::STATUS, 0x4F);
    fake().inInterrupt = 0;
    ASSERT_EQ(tlv51::chipReset(), 1u);
    EXPECT_EQ(sfr(sfr::STATUS), 0);
}

TEST_F(IoUnitTest, pmuDialogStatusBoxesAreReadOnly) {
    poke(sfr::STATUS, 0x40);
    tlv51::UnitDialog& d = open(tlv51::pmuDialog);
    EXPECT_TRUE(d.checked(tlv51::pmuid::kHip));
    ASSERT_TRUE(d.userClick(tlv51::pmuid::kHip));
    EXPECT_TRUE(d.checked(tlv51::pmuid::kHip));
    EXPECT_EQ(sfr(sfr::STATUS), 0x40);
    ASSERT_TRUE(d.userClick(tlv51::pmuid::kStop));
    EXPECT_EQ(sfr(sfr::PCON) & 0x07, tlv51::pmu::STOP);
}

}  // namespace
}  // namespace tlv51test
