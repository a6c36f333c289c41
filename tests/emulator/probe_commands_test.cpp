// Command packets and the exact replies the probe gives them.

#include <gtest/gtest.h>

#include <string>

#include "emulator/protocol.h"
#include "probe_test_util.h"

namespace emulator::test {
namespace {

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct Case {
    const char* name;
    Bytes packet;
    Bytes reply;
};

// Packets whose reply depends only on the default configuration.
const Case kStatelessCases[] = {
    {"linkConfiguration", {0x01, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0}, text("KVN 4.02F")},
    {"shortLinkConfiguration", {0x01, 2, 0, 0, 0, 0, 3, 0}, text("KVN 4.02F")},
    {"updaterLinkConfiguration", {0x01, 2, 0, 0, 0, 0, 1, 0, 0, 1}, text("KVN 4.02F")},
    {"readVoltage", {0x24, 0x00, 0x00}, {0x23}},
    {"writeVoltageEchoes", {0x24, 0x01, 0x24}, {0x24}},
    {"probeIdByte20", {0x24, 20, 0}, {20, 0x54}},
    {"probeIdByte21", {0x24, 21, 0}, {21, 0xA2}},
    {"probeIdByte22", {0x24, 22, 0}, {22, 0x00}},
    {"probeIdByte23", {0x24, 23, 0}, {23, 0x01}},
    {"hotAttachOn", {0x24, 0x31, 1}, {1}},
    {"release", {0x24, 0x02, 0x00}, {0x00}},
    {"probeFlagRead", {0x2B, 0x00, 0x0C, 0x00, 1}, {1}},
    {"probeFlagClear", {0x2B, 0x00, 0x0C, 0x00, 0}, {1}},
    {"probeFlagElsewhere", {0x2B, 0x00, 0x0D, 0x00, 1}, {0}},
    {"attachReportsStopped", {0x27}, {0}},
    {"status", {0x06}, {0}},
    {"run", {0x02}, {1}},
    {"stopReportsPc", {0x03}, {0, 0, 0, 0}},
    {"stepFromReset", {0x04}, {0, 1, 0, 0}},  // erased flash reads 0xFF: MOV R7,A
    {"ipVersion", {0x05}, {0x32, 0x00, 0x04}},
    {"readPc", {0x10}, {0, 0, 0}},
    {"writePcAcknowledged", {0x11, 0x00, 0x12, 0x34}, {0x00}},
    {"resetAnswersFourBytes", {0x14}, {0, 0, 0, 0}},
    {"comparatorsAcknowledged", {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00}},
    {"readErasedCode", {0x0B, 0, 0x10, 0, 3}, {0xFF, 0xFF, 0xFF}},
    {"readSfrSp", {0x0D, 0x81, 1}, {0x07}},
    {"readSfrBelow80IsZero", {0x0D, 0x7F, 3}, {0x00, 0xFF, 0x07}},
    {"blankCheckShortFailsAtFirstByte", {0x28, 0, 0, 0, 0, 0, 0x10}, {0xFF, 0, 0, 0}},
    {"blankCheckLongBlank", {0x28, 0, 0x10, 0, 0, 0x18, 0, 0xFF, 0, 0, 1}, {0xFF, 0, 0x18, 0}},
    {"traceStatusEmpty", {0x2E, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
    {"traceStartAcknowledged", {0x2E, 1, 1, 0xFF, 1, 0, 0}, {0x00}},
    {"streamAddressHasNoReply", {0x20, 0, 0, 0}, {}},
    {"modeHasNoReply", {0x21, 0x00}, {}},
    {"endStreamHasNoReply", {0x23}, {}},
    // Bad input: one defined answer, 0xEE.
    {"emptyReadIsBad", {0x0B, 0, 0, 0, 0}, {0xEE}},
    {"readTooLongIsBad", {0x0C, 0, 65}, {0xEE}},
    {"writeMissingDataIsBad", {0x08, 0x30, 4, 1, 2}, {0xEE}},
    {"writeTooLongIsBad", {0x09, 0, 0, 0, 60}, {0xEE}},
    {"shortComparatorPacketIsBad", {0x12, 0, 0}, {0xEE}},
    {"shortBlankCheckIsBad", {0x28, 0, 0}, {0xEE}},
    {"unknownCommandIsBad", {0x7F}, {0xEE}},
    {"unknownSettingIsBad", {0x24, 0x55, 0}, {0xEE}},
    {"shortLinkConfigIsBad", {0x01, 2}, {0xEE}},
    {"shortProbeFlagIsBad", {0x2B, 0}, {0xEE}},
    {"shortSettingIsBad", {0x24}, {0xEE}},
};

class StatelessCommand : public ::testing::TestWithParam<Case> {};

TEST_P(StatelessCommand, answersExactly) {
    ProbeEngine probe{ProbeConfig{}};
    EXPECT_EQ(exchange(probe, GetParam().packet), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Probe, StatelessCommand, ::testing::ValuesIn(kStatelessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeCommands, versionThenSevenCapabilityReplies) {
    ProbeConfig config;
    config.comparatorCount = 8;
    config.bankAddressBit = true;
    config.traceAreaEnd = 3 * 1024;
    ProbeEngine probe{config};
    const Bytes expected[] = {{0x32, 0x00, 0x04}, {0x8A, 0, 0}, {0x1C, 0, 0}, {0x03, 0x10, 0x02},
                              {0, 0, 0},          {0, 0, 0},    {0, 0, 0},    {0, 0, 0x01}};
    exchange(probe, {0x06});
    for (const Bytes& e : expected) EXPECT_EQ(exchange(probe, {0x05}), e);
    // The sequence restarts after the record and after any other command.
    EXPECT_EQ(exchange(probe, {0x05}), expected[0]);
    EXPECT_EQ(exchange(probe, {0x05}), expected[1]);
    exchange(probe, {0x06});
    EXPECT_EQ(exchange(probe, {0x05}), expected[0]);
}

TEST(ProbeCommands, capabilityRecordEncodesTraceSizeAndSingleComparator) {
    struct {
        uint32_t traceBytes;
        uint8_t comparators;
        uint8_t c0, c3, c7;
    } cases[] = {
        {128, 1, 0x82, 0x00, 0x00}, {16384, 2, 0x8A, 0x04, 0x1C}, {512, 3, 0x8A, 0x08, 0x08}};
    for (const auto& c : cases) {
        ProbeConfig config;
        config.traceBufferSize = c.traceBytes;
        config.comparatorCount = c.comparators;
        const auto r = capabilityRecord(config);
        EXPECT_EQ(r[0], c.c0) << c.traceBytes;
        EXPECT_EQ(r[3], c.c3) << c.traceBytes;
        EXPECT_EQ(r[7], c.c7) << c.traceBytes;
    }
}

TEST(ProbeCommands, linkConfigurationReportsVersionAndKind) {
    ProbeConfig config;
    config.firmwareVersion = "3.11";
    config.probeKind = 'X';
    ProbeEngine probe{config};
    EXPECT_EQ(exchange(probe, {0x01, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0}), text("KVN 3.11X"));
}

TEST(ProbeCommands, ipOutOfReachAnswersNoIpForIpCommandsOnly) {
    struct {
        InterfaceKind probe;
        uint8_t hostSays;
        bool noIpFault;
        uint8_t statusReply;
    } cases[] = {
        {InterfaceKind::JTAG, 1, false, 0x00},
        {InterfaceKind::WBUS, 0, false, 0x00},
        {InterfaceKind::YBUS, 2, false, 0x00},
        {InterfaceKind::JTAG, 2, false, 0xAA},  // host configured the wrong link
        {InterfaceKind::YBUS, 2, true, 0xAA},
    };
    for (const auto& c : cases) {
        ProbeConfig config;
        config.interface = c.probe;
        config.faults.noIp = c.noIpFault;
        ProbeEngine probe{config};
        EXPECT_EQ(exchange(probe, {0x01, c.hostSays, 0, 0, 0, 0, 2, 0, 0, 0, 0}),
                  text("KVN 4.02F"));
        EXPECT_EQ(exchange(probe, {0x06}), Bytes{c.statusReply});
        EXPECT_EQ(exchange(probe, {0x0C, 0, 1}).size(), c.statusReply == 0xAA ? 1u : 1u);
        EXPECT_EQ(exchange(probe, {0x24, 0x00, 0x00}), Bytes{0x23});
    }
}

TEST(ProbeCommands, newCommandDropsUnreadReply) {
    ProbeEngine probe{ProbeConfig{}};
    const Bytes sfrWrite = {0x0A, 0x81, 1, 0x40};
    probe.command(sfrWrite.data(), sfrWrite.size());  // sent without waiting
    EXPECT_EQ(exchange(probe, {0x0D, 0x81, 1}), Bytes{0x40});
    Bytes none;
    EXPECT_FALSE(probe.nextReply(none));
}

TEST(ProbeCommands, memoryWritesReadBack) {
    ProbeEngine probe{ProbeConfig{}};
    exchange(probe, {0x08, 0xFE, 3, 0x11, 0x22, 0x33});  // wraps past 0xFF
    EXPECT_EQ(exchange(probe, {0x0C, 0xFE, 3}), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(exchange(probe, {0x0C, 0x00, 1}), Bytes{0x33});
    exchange(probe, {0x09, 0x00, 0xFF, 0xFF, 2, 0xAB, 0xCD});  // the second byte is past 64 KB
    EXPECT_EQ(exchange(probe, {0x0E, 0x00, 0xFF, 0xFF, 2}), (Bytes{0xAB, 0x00}));
    exchange(probe, {0x0A, 0xF0, 2, 0x5A, 0xA5});  // B and the SFR after it
    EXPECT_EQ(exchange(probe, {0x0D, 0xF0, 2}), (Bytes{0x5A, 0xA5}));
    exchange(probe, {0x11, 0x00, 0x12, 0x34});
    EXPECT_EQ(exchange(probe, {0x10}), (Bytes{0x34, 0x12, 0x00}));
    EXPECT_EQ(exchange(probe, {0x14}), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(exchange(probe, {0x10}), (Bytes{0, 0, 0}));
}

TEST(ProbeCommands, silentAndLinkLossFaults) {
    ProbeConfig silent;
    silent.faults.silent = true;
    ProbeEngine quiet{silent};
    EXPECT_TRUE(exchange(quiet, {0x01, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0}).empty());

    ProbeConfig losing;
    losing.faults.loseLinkAfter = 2;
    ProbeEngine probe{losing};
    EXPECT_EQ(exchange(probe, {0x06}), Bytes{0});
    EXPECT_EQ(exchange(probe, {0x06}), Bytes{0});
    EXPECT_TRUE(exchange(probe, {0x06}).empty());
    EXPECT_TRUE(exchange(probe, {0x24, 0x00, 0x00}).empty());
}

}  // namespace
}  // namespace emulator::test
