#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simulator/core/chip.h"
#include "simulator/core/regmap.h"
#include "tests/simulator/sim_fixture.h"

namespace tlv51 {
namespace {

using tlv51test::SimFixture;

TEST(AgsiEntryCheck, acceptsOnly8051) {
    uint32_t types[] = {AGSI_CPU_8051, AGSI_CPU_8052, 0};
    uint32_t expected[] = {1, 0, 0};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(agsiEntry(AGSI_CHECK, &types[i]), expected[i]);
    EXPECT_EQ(agsiEntry(AGSI_CHECK, nullptr), 0u);
}

TEST(AgsiEntryCheck, unknownCodesDoNothingAndAnswerOne) {
    for (uint32_t code : {2u, 4u, 5u, 11u, 13u, 999u}) EXPECT_EQ(agsiEntry(code, nullptr), 1u);
}

struct OptionCase {
    const char* options;
    bool displayOnly;
    const char* device;  // nullptr: none given
};

TEST(Options, displayOnlyAndDeviceName) {
    constexpr OptionCase cases[] = {
        {"-dXYZ -h", true, "XYZ"},
        {"-d   XYZ", false, "XYZ"},
        {"-x", false, nullptr},
        {"-h", true, nullptr},
        {"abc-hdef", true, nullptr},
        {"-dA-hB", false, "A-hB"},  // the name is consumed: its -h does not count
        {"-dONE -dTWO", false, "TWO"},
        {"-d", false, ""},
        {"", false, nullptr},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.options);
        ParsedOptions parsed = parseOptions(c.options);
        EXPECT_EQ(parsed.displayOnly, c.displayOnly);
        EXPECT_EQ(parsed.hasDevice, c.device != nullptr);
        if (c.device) {
            EXPECT_EQ(parsed.device, c.device);
        }
    }
}

class EntryTest : public SimFixture {};

TEST_F(EntryTest, initialisationDefinesEverythingInOrder) {
    ASSERT_TRUE(attach("-dTLV51X"));
    const std::vector<std::string>& log = host().definitionLog();
    std::vector<std::string> expected;
    for (const SfrDefinition& d : kSfrDefinitions)
        expected.push_back(std::string(d.kind == AGSI_SFR_BYTE ? "sfr " : "bit ") + d.name);
    for (const VtrDefinition& v : kVtrDefinitions) expected.push_back(std::string("vtr ") + v.name);
    for (const AgsiInterrupt& irq : kInterrupts)
        expected.push_back(std::string("interrupt ") + irq.name);
    expected.push_back("exec hook");
    for (const char* item : {"&Main clock", "I/&O Ports", "&Timers", "Timer &0", "Timer &1",
                             "Timer &2", "&Watchdog", "-", "Se&rials", "Uart &0", "&SPI", "-",
                             "&External Interrupts", "&Power Management Unit", "I2C&M", "I2C&S"})
        expected.push_back(std::string("menu ") + item);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(host().interrupts().size(), 17u);
    EXPECT_EQ(chip.deviceName, "TLV51X");
    EXPECT_FALSE(chip.displayOnly);
}

TEST_F(EntryTest, registerMapStartsWithIEAndEndsWithTheSlaveBits) {
    EXPECT_STREQ(kSfrDefinitions[0].name, "IE");
    const SfrDefinition& last = kSfrDefinitions[std::size(kSfrDefinitions) - 1];
    EXPECT_STREQ(last.name, "PI2CS");
    std::vector<uint8_t> addresses;
    for (const SfrDefinition& d : kSfrDefinitions)
        if (d.kind == AGSI_SFR_BYTE) addresses.push_back(d.address);
    EXPECT_EQ(addresses.size(), 40u);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    EXPECT_EQ(addresses.size(), 38u);  // 0xF2 and 0xF5 carry two names each
}

TEST_F(EntryTest, watchesAndTimersFollowTheHookupTable) {
    ASSERT_TRUE(attach());
    struct Count {
        uint8_t sfr;
        int access;
        size_t watches;
    } counts[] = {
        {sfr::P0, AGSI_READ, 1},     {sfr::P0, AGSI_WRITE, 1},     {sfr::TCON, AGSI_WRITE, 4},
        {sfr::CKCON, AGSI_WRITE, 3}, {sfr::TL2, AGSI_READ, 1},     {sfr::SCON0, AGSI_READ, 1},
        {sfr::SCON0, AGSI_WRITE, 2}, {sfr::IE, AGSI_WRITE, 2},     {sfr::SFR_C9, AGSI_WRITE, 1},
        {sfr::SPCR, AGSI_WRITE, 0},  {sfr::I2CMCR, AGSI_WRITE, 0}, {sfr::WDCON, AGSI_WRITE, 2},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(c.sfr);
        EXPECT_EQ(host().sfrWatchCount(c.sfr, c.access), c.watches);
    }
    EXPECT_EQ(host().vtrWatchCount(vtrHandle(Vtr::S0IN)), 1u);
    EXPECT_EQ(host().vtrWatchCount(vtrHandle(Vtr::PMU)), 0u);
    EXPECT_EQ(host().timerCount(), 5u);
    EXPECT_NE(host().execHook(), nullptr);
}

TEST_F(EntryTest, aMissingHostFunctionFailsInitialisation) {
    host().hideFunction("AgsiGetSymbolByValue");  // resolved although never called
    std::string error;
    EXPECT_FALSE(host().attach(&agsiEntry, "", error));
    EXPECT_TRUE(host().definitionLog().empty());
}

TEST_F(EntryTest, theInstructionHookMayBeMissing) {
    host().hideFunction("AgsiRegisterExecCallBack");
    ASSERT_TRUE(attach());
    EXPECT_EQ(host().execHook(), nullptr);
}

TEST_F(EntryTest, resetWritesTheChipsResetValues) {
    ASSERT_TRUE(attach());
    for (uint8_t a = 0x80; a != 0; ++a) host().cpu().setSfr(a, 0xFF);
    ASSERT_EQ(host().reset(), 1u);  // the core's reset first, then code 3
    for (uint8_t a = 0x80; a != 0; ++a) host().cpu().setSfr(a, 0xFF);
    ASSERT_EQ(agsiEntry(AGSI_RESET, nullptr), 1u);
    struct Value {
        uint8_t sfr;
        uint8_t value;
    } values[] = {
        {sfr::ACON, 0x00},    {sfr::CKCON, 0x07},  {sfr::CODE_WAIT, 0x07}, {sfr::STATUS, 0x00},
        {sfr::P0, 0xFF},      {sfr::P3, 0xFF},     {sfr::PCON, 0x7F},      {sfr::SCON0, 0x00},
        {sfr::SBUF0, 0x00},   {sfr::SPCR, 0x00},   {sfr::SPSR, 0xF8},      {sfr::EIE, 0x00},
        {sfr::EIP, 0x00},     {sfr::EIF, 0x20},    {sfr::I2CMCR, 0x80},    {sfr::I2CMTP, 0x80},
        {sfr::I2CSADR, 0x80}, {sfr::I2CSCR, 0xFC}, {sfr::I2CSBUF, 0x00},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.sfr);
        EXPECT_EQ(sfr(v.sfr), v.value);
    }
    // The frame's own bits of the shared registers (the timers own the rest).
    EXPECT_EQ(sfr(sfr::TCON) & 0x0F, 0);
    EXPECT_EQ(sfr(sfr::IE) & 0x85, 0);
    EXPECT_EQ(sfr(sfr::IP) & 0x05, 0);
    EXPECT_EQ(vtr("S0IN"), 0xFFFFu);
    EXPECT_EQ(vtr("PORT_SPI"), 0u);
    EXPECT_EQ(vtr("PORT_I2CM"), 0u);
    EXPECT_EQ(vtr("PORT_I2CS"), 0u);
    EXPECT_EQ(vtr("PORT1"), 0xFFu);  // pins keep their values
    EXPECT_EQ(vtr("EXTINT"), 0x7Fu);
    EXPECT_FALSE(chip.resetInProgress);
}

// A watch of the host's own that sees what the units would see.
bool resetSeenInProgress = false;
void noteResetFlag() {
    resetSeenInProgress = resetInProgress();
}

TEST_F(EntryTest, unitsSeeTheResetInProgressDuringTheReset) {
    ASSERT_TRUE(attach());
    host().watchSfr(sfr::STATUS, &noteResetFlag, AGSI_WRITE);
    resetSeenInProgress = false;
    agsiEntry(AGSI_RESET, nullptr);
    EXPECT_TRUE(resetSeenInProgress);
    EXPECT_FALSE(resetInProgress());
}

TEST_F(EntryTest, displayOnlyDefinesEverythingButInstallsNothing) {
    ASSERT_TRUE(attach("-h"));
    EXPECT_TRUE(chip.displayOnly);
    EXPECT_EQ(host().sfrWatchCount(sfr::TCON, AGSI_WRITE), 0u);
    EXPECT_EQ(host().timerCount(), 0u);
    EXPECT_EQ(host().interrupts().size(), 17u);
    ASSERT_FALSE(host().menu().empty());
    EXPECT_STREQ(host().menu()[0]->text, "I/&O Ports");  // no "&Main clock"
}

TEST_F(EntryTest, displayOnlyResetLeavesSfrsAloneButWritesTheVtrs) {
    ASSERT_TRUE(attach("-h"));
    uint8_t before[128];
    for (uint8_t a = 0x80; a != 0; ++a) host().cpu().setSfr(a, uint8_t(a ^ 0x5A));
    for (uint8_t a = 0x80; a != 0; ++a) before[a - 0x80] = sfr(a);
    tlvsim::VtrCell* spi = host().findVtr("PORT_SPI");
    spi->value = 0x123;
    ASSERT_EQ(agsiEntry(AGSI_RESET, nullptr), 1u);
    for (uint8_t a = 0x80; a != 0; ++a) EXPECT_EQ(sfr(a), before[a - 0x80]) << int(a);
    EXPECT_EQ(vtr("S0IN"), 0xFFFFu);
    EXPECT_EQ(vtr("UART0_OV"), 0u);
    EXPECT_EQ(vtr("PORT_SPI"), 0u);
    EXPECT_EQ(vtr("PORT_I2CM"), 0u);
    EXPECT_EQ(vtr("PORT_I2CS"), 0u);
}

TEST_F(EntryTest, displayOnlyFollowsCode12) {
    ASSERT_TRUE(attach());
    int8_t on = -1, off = 0;
    EXPECT_EQ(agsiEntry(AGSI_DISPLAY_ONLY, &on), 1u);
    EXPECT_TRUE(displayOnly());
    host().cpu().setSfr(sfr::CKCON, 0);
    agsiEntry(AGSI_RESET, nullptr);
    EXPECT_EQ(sfr(sfr::CKCON), 0);
    EXPECT_EQ(agsiEntry(AGSI_DISPLAY_ONLY, &off), 1u);
    agsiEntry(AGSI_RESET, nullptr);
    EXPECT_EQ(sfr(sfr::CKCON), 7);
}

TEST_F(EntryTest, I2cmsrAndI2cmcrAreOneCell) {
    ASSERT_TRUE(attach());
    const tlvsim::SfrName* control = host().findSfr("I2CMCR");
    const tlvsim::SfrName* status = host().findSfr("I2CMSR");
    ASSERT_TRUE(control && status);
    EXPECT_EQ(control->address, status->address);
    host().writeSfr(control->address, 0x15, 0xFF);
    uint32_t value = 0;
    host().readSfr(status->address, &value, nullptr, 0xFF);
    EXPECT_EQ(value, 0x15u);
}

TEST_F(EntryTest, resetBeforeInitialisationFails) {
    EXPECT_EQ(agsiEntry(AGSI_RESET, nullptr), 0u);
}

}  // namespace
}  // namespace tlv51
