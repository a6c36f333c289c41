#include <gtest/gtest.h>

#include <string>

#include "simulator/units/timer0.h"
#include "simulator/units/timer01_dialog.h"
#include "simulator/units/timer1.h"
#include "simulator/units/timer2.h"
#include "simulator/units/timer2_dialog.h"
#include "simulator/units/uart0.h"
#include "simulator/units/uart0_dialog.h"
#include "tests/simulator/timer_uart_host.h"

namespace tlv51test {
namespace {

using tlv51::Vtr;
namespace sfr = tlv51::sfr;

class UnitDialogTest : public TimerUartTest {};

TEST_F(UnitDialogTest, timerDialogsShowTheirOwnTimer) {
    poke(sfr::TMOD, 0x21);  // timer 0 mode 1, timer 1 mode 2
    poke(sfr::TH0, 0x12);
    poke(sfr::TL1, 0x34);
    poke(sfr::TCON, 0x40);  // TR1 only
    tlv51::UnitDialog& d0 = open(tlv51::timer0Dialog);
    tlv51::UnitDialog& d1 = open(tlv51::timer1Dialog);
    EXPECT_EQ(d0.text(tlv51::timerid::kTh), "0x12");
    EXPECT_EQ(d0.selection(tlv51::timerid::kMode), 1);
    EXPECT_EQ(d0.text(tlv51::timerid::kStatus), "Stop");
    EXPECT_EQ(d1.text(tlv51::timerid::kTl), "0x34");
    EXPECT_EQ(d1.selection(tlv51::timerid::kMode), 2);
    EXPECT_EQ(d1.entries(tlv51::timerid::kMode).back(), "3: Disabled");
    EXPECT_EQ(d1.text(tlv51::timerid::kStatus), "Run");
    EXPECT_TRUE(d1.checked(tlv51::timerid::kTr));
}

TEST_F(UnitDialogTest, timerDialogWritesRegistersAndPins) {
    tlv51::UnitDialog& d = open(tlv51::timer1Dialog);
    const int before = fake().windowUpdates;
    ASSERT_TRUE(d.userEdit(tlv51::timerid::kTh, "0FDh"));
    EXPECT_EQ(sfr(sfr::TH1), 0xFD);
    ASSERT_TRUE(d.userSelect(tlv51::timerid::kMode, 2));
    ASSERT_TRUE(d.userSelect(tlv51::timerid::kKind, 1));
    EXPECT_EQ(sfr(sfr::TMOD), 0x60);
    ASSERT_TRUE(d.userClick(tlv51::timerid::kTr));
    EXPECT_EQ(sfr(sfr::TCON) & 0x40, 0x40);
    EXPECT_EQ(fake().windowUpdates - before, 4);
    ASSERT_TRUE(d.userClick(tlv51::timerid::kGatePin));  // sets PORT_T1 bit 5
    EXPECT_EQ(vtr(Vtr::PORT_T1).value & 0x20, 0x20u);    // was 0 after the reset
    ASSERT_TRUE(d.userEdit(tlv51::timerid::kTl, "256"));
    EXPECT_EQ(sfr(sfr::TL1), 0);
    EXPECT_EQ(d.text(tlv51::timerid::kTl), "0x00");
    ASSERT_EQ(boxes_.asked().size(), 1u);
    EXPECT_EQ(boxes_.asked()[0].caption, "Out of range");
}

TEST_F(UnitDialogTest, timerPinBoxesAreInertInDisplayOnlyMode) {
    tlv51::chip.displayOnly = true;
    tlv51::UnitDialog& d = open(tlv51::timer0Dialog);
    EXPECT_FALSE(d.enabled(tlv51::timerid::kPin));
    EXPECT_FALSE(d.enabled(tlv51::timerid::kGatePin));
    tlv51::UnitDialog& d2 = open(tlv51::timer2Dialog);
    EXPECT_FALSE(d2.enabled(tlv51::timer2id::kT2ex));
}

TEST_F(UnitDialogTest, timer2DialogNamesTheMode) {
    struct Case {
        uint8_t t2con;
        const char* text;
    } cases[] = {
        {0x00, "Timer/Counter disabled"},       {0x04, "Timer: 16 Bit auto-reload"},
        {0x05, "Timer: 16 Bit capture"},        {0x14, "Timer: Baud rate generator"},
        {0x06, "Counter: 16 Bit auto-reload"},  {0x07, "Counter: 16 Bit capture"},
        {0x26, "Counter: Baud rate generator"},
    };
    tlv51::UnitDialog& d = open(tlv51::timer2Dialog);
    for (const Case& c : cases) {
        poke(sfr::T2CON, c.t2con);
        d.refresh();
        EXPECT_EQ(d.text(tlv51::timer2id::kMode), c.text);
        EXPECT_EQ(d.text(tlv51::timer2id::kT2con),
                  tlv51::formatValue(c.t2con, tlv51::EntryWidth::Bits8));
    }
}

TEST_F(UnitDialogTest, timer2DialogWritesWordsAndNotifiesT2con) {
    tlv51::UnitDialog& d = open(tlv51::timer2Dialog);
    ASSERT_TRUE(d.userEdit(tlv51::timer2id::kReload, "0xFF00"));
    EXPECT_EQ(sfr(sfr::RLDH), 0xFF);
    EXPECT_EQ(sfr(sfr::RLDL), 0x00);
    ASSERT_TRUE(d.userEdit(tlv51::timer2id::kCount, "0FFFFh"));
    // TR2 through the box: the notification runs the timer's watch, which
    // arms the host timer.
    ASSERT_TRUE(d.userClick(tlv51::timer2id::kTr2));
    EXPECT_TRUE(hostTimer(tlv51::UnitTimer::Timer2).armed);
    advance(12);
    d.refresh();
    EXPECT_EQ(d.text(tlv51::timer2id::kCount), "0xFF00");
    EXPECT_TRUE(d.checked(tlv51::timer2id::kTf2));
}

TEST_F(UnitDialogTest, uartDialogShowsBothBaudRatesAndWritesScon0) {
    poke(sfr::TMOD, 0x20);
    poke(sfr::TH1, 0xFD);
    poke(sfr::TCON, 0x40);
    poke(sfr::T2CON, 0x24);  // receive from timer 2
    poke(sfr::RLDH, 0xFF);
    poke(sfr::RLDL, 0xB8);
    poke(sfr::SCON0, 0x50);
    tlv51::UnitDialog& d = open(tlv51::uart0Dialog);
    EXPECT_EQ(d.selection(tlv51::uartid::kMode), 1);
    EXPECT_EQ(d.text(tlv51::uartid::kTransmitBaud), "9600");
    EXPECT_EQ(d.text(tlv51::uartid::kReceiveBaud), "4800");
    EXPECT_TRUE(d.checked(tlv51::uartid::kRen));
    EXPECT_TRUE(d.checked(tlv51::uartid::kRclk));
    ASSERT_TRUE(d.userClick(tlv51::uartid::kSmod0));
    EXPECT_EQ(sfr(sfr::PCON) & 0x80, 0x80);
    d.refresh();
    EXPECT_EQ(d.text(tlv51::uartid::kTransmitBaud), "19200");
    ASSERT_TRUE(d.userSelect(tlv51::uartid::kMode, 3));
    EXPECT_EQ(sfr(sfr::SCON0), 0xD0);
    ASSERT_TRUE(d.userEdit(tlv51::uartid::kSbuf0, "zz"));
    EXPECT_EQ(sfr(sfr::SBUF0), 0);
    ASSERT_EQ(boxes_.asked().size(), 1u);
    EXPECT_EQ(boxes_.asked()[0].caption, "Invalid number");
}

}  // namespace
}  // namespace tlv51test
