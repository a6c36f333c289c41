#include "driver/link/commands.h"

#include "tests/driver/commands_fake_probe.h"

namespace telvora::testing {
namespace {

using CommandsTest = FakeProbeTest;

struct SplitCase {
    const char* name;
    int n;
    std::vector<int> expected;
};

TEST_F(CommandsTest, writesSplitWithTheRemainderFirst) {
    const SplitCase external[] = {{"100 bytes", 100, {41, 59}},
                                  {"59 bytes", 59, {59}},
                                  {"118 bytes", 118, {59, 59}},
                                  {"1 byte", 1, {1}}};
    std::vector<uint8_t> bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    for (const SplitCase& c : external) {
        probe->packets.clear();
        ASSERT_TRUE(writeExternal(0x1000, bytes.data(), c.n));
        EXPECT_EQ(lengthsOf(cmd::kWriteExternal, 4), c.expected) << c.name;
        EXPECT_EQ(0, std::memcmp(probe->xdata.data() + 0x1000, bytes.data(), c.n)) << c.name;
    }
    const SplitCase internal[] = {{"61 SFR bytes", 61, {61}}, {"130 bytes", 130, {8, 61, 61}}};
    for (const SplitCase& c : internal) {
        probe->packets.clear();
        ASSERT_TRUE(writeInternal(0x00, bytes.data(), c.n));
        EXPECT_EQ(lengthsOf(cmd::kWriteInternal, 2), c.expected) << c.name;
    }
    probe->packets.clear();
    ASSERT_TRUE(writeSfr(0x80, bytes.data(), 61));
    EXPECT_EQ(lengthsOf(cmd::kWriteSfr, 2), std::vector<int>{61});
}

TEST_F(CommandsTest, externalReadsNeverCrossA64KBoundary) {
    for (int i = 0; i < 130; ++i) probe->xdata[0xFFC0 + i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> out(130);
    ASSERT_TRUE(readExternal(0x00FFC0, out.data(), 130));
    EXPECT_EQ(lengthsOf(cmd::kReadExternal, 4), (std::vector<int>{2, 62, 2, 64}));
    std::vector<uint32_t> addresses;
    for (const auto& p : probe->commands(cmd::kReadExternal))
        addresses.push_back(p[1] << 16 | p[2] << 8 | p[3]);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0xFFC0, 0xFFC2, 0x10000, 0x10002}));
    for (int i = 0; i < 130; ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(i * 3)) << i;
}

TEST_F(CommandsTest, sfrWritesClearFlashControlBit0AndKeepTheImage) {
    ASSERT_TRUE(readSfrImage());
    const uint8_t bytes[] = {0x01, 0xFF};
    ASSERT_TRUE(writeSfr(0x87, bytes, 1));
    EXPECT_EQ(probe->commands(cmd::kWriteSfr).back()[3], 0x00);
    ASSERT_TRUE(writeSfr(0x94, bytes + 1, 1));
    probe->packets.clear();
    uint8_t value = 0;
    ASSERT_TRUE(readSfr(0x94, &value, 1));
    EXPECT_EQ(value, 0x3F) << "stored with its two top bits cleared";
    EXPECT_TRUE(probe->packets.empty()) << "served from the image";
}

TEST_F(CommandsTest, sfrImageMasksBankSwitchOnRead) {
    probe->sfr[0x94 - 0x80] = 0xC2;
    probe->sfr[0xD0 - 0x80] = 0x18;
    uint8_t out[2];
    ASSERT_TRUE(readSfr(0x94, out, 1));
    ASSERT_TRUE(readSfr(0xD0, out + 1, 1));
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1], 0x18);
    EXPECT_EQ(probe->commands(cmd::kReadSfr).size(), 2u) << "two 64-byte reads fill the image";
}

TEST_F(CommandsTest, dataReadsSplitBetweenInternalAndSfrImages) {
    for (int i = 0; i < 256; ++i) probe->idata[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 128; ++i) probe->sfr[i] = static_cast<uint8_t>(0xA0 ^ i);
    uint8_t out[4];
    ASSERT_TRUE(readData(0x7E, out, 4));
    EXPECT_EQ(out[0], 0x7E);
    EXPECT_EQ(out[1], 0x7F);
    EXPECT_EQ(out[2], 0xA0) << "offset 0x80 is SFR 0x80, not internal data";
    EXPECT_EQ(out[3], 0xA1);
    uint8_t high = 0;
    ASSERT_TRUE(readInternal(0x80, &high, 1));
    EXPECT_EQ(high, 0x80) << "indirect internal data above 0x80";

    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(writeData(0x7F, bytes, 3));
    EXPECT_EQ(probe->idata[0x7F], 1);
    EXPECT_EQ(probe->sfr[0], 2);
    EXPECT_EQ(probe->sfr[1], 3);
    EXPECT_FALSE(internalImageValid()) << "an internal write drops the image";
}

TEST_F(CommandsTest, zrDevicesRewriteThePcAfterSensitiveSfrWrites) {
    struct Case {
        const char* device;
        uint8_t sfrAddress;
        bool running;
        size_t pcWrites;
    };
    const Case cases[] = {{"ZR51", 0xA8, false, 1},
                          {"ZR51", 0x90, false, 0},
                          {"ZR51", 0xCF, true, 0},
                          {"TLV51", 0xA8, false, 0}};
    probe->pc = 0x1234;
    for (const Case& c : cases) {
        std::snprintf(project.deviceName, sizeof project.deviceName, "%s", c.device);
        session().cpuRunning = c.running;
        probe->packets.clear();
        const uint8_t bytes[] = {0x11, 0x22};
        ASSERT_TRUE(writeSfr(static_cast<uint8_t>(c.sfrAddress - 1), bytes, 2));
        const auto writes = probe->commands(cmd::kWritePc);
        ASSERT_EQ(writes.size(), c.pcWrites) << c.device << " " << int(c.sfrAddress);
        if (!writes.empty()) {
            EXPECT_EQ(writes[0], (std::vector<uint8_t>{0x11, 0x00, 0x12, 0x34}));
        }
    }
}

TEST_F(CommandsTest, pcFollowsTheAddressMode) {
    probe->pc = 0x21234;
    EXPECT_EQ(readPc(), 0x1234u);
    session().flatMode = true;
    EXPECT_EQ(readPc(), 0x21234u);
}

TEST_F(CommandsTest, lostLinkStopsEveryOperation) {
    probe->loseLinkAfter = 0;
    EXPECT_EQ(readPc(), 0u);
    EXPECT_TRUE(session().linkLost);
    const size_t sent = probe->packets.size();
    uint8_t bytes[100] = {};
    EXPECT_FALSE(writeExternal(0, bytes, 100));
    EXPECT_FALSE(readSfrImage());
    EXPECT_EQ(probe->packets.size(), sent) << "no packet after the link was lost";
}

TEST_F(CommandsTest, noIpAnswerFillsInternalImageWithZeros) {
    probe->idata.fill(0x55);
    probe->noIpAnswer = true;
    ASSERT_TRUE(readInternalImage());
    probe->noIpAnswer = false;
    uint8_t value = 0xEE;
    ASSERT_TRUE(readInternal(0x10, &value, 1));
    EXPECT_EQ(value, 0);
    probe->noIpAnswer = true;
    EXPECT_FALSE(readSfrImage()) << "an SFR read without an answer is abandoned";
    EXPECT_FALSE(sfrImageValid());
}

TEST_F(CommandsTest, codeGuardOpensAndRestores) {
    probe->sfr[0x92 - 0x80] = 0x03;
    ASSERT_TRUE(guardCodeAccess(true));
    EXPECT_EQ(probe->sfr[0x92 - 0x80], kCodeGuardOpen);
    ASSERT_TRUE(guardCodeAccess(false));
    EXPECT_EQ(probe->sfr[0x92 - 0x80], 0x03);
}

TEST_F(CommandsTest, stopReportsTheCodeTaggedPc) {
    EXPECT_TRUE(stopCpu().ok) << "not running: stopped without a packet";
    EXPECT_TRUE(probe->packets.empty());
    session().cpuRunning = true;
    probe->pc = 0x021234;
    const CpuState stopped = stopCpu();
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(stopped.pc, 0xFF021234u);
    EXPECT_EQ(pcCell, 0xFF021234u) << "the host's PC cell follows";
}

}  // namespace
}  // namespace telvora::testing
