#include "driver/link/codetransfer.h"

#include "tests/driver/commands_fake_probe.h"

namespace telvora::testing {
namespace {

using CodeTransferTest = FakeProbeTest;

struct ReadCase {
    const char* name;
    int busWidth;
    int32_t interfaceType;
    float firmware;
    uint32_t address;
    int length;
    std::vector<uint32_t> streamAt;                // 0x22 addresses
    std::vector<std::pair<uint32_t, int>> short_;  // 0x0B address and asked length
};

TEST_F(CodeTransferTest, readsChoosePacketsByLengthBusWidthAndFirmware) {
    const ReadCase cases[] = {
        {"200 bytes: stream of 72, then two packets",
         1,
         INTERFACE_WBUS,
         3.05f,
         0x0000,
         200,
         {0x0000},
         {{72, 64}, {136, 64}}},
        {"128 bytes stay short",
         1,
         INTERFACE_WBUS,
         3.05f,
         0x0100,
         128,
         {},
         {{0x100, 64}, {0x140, 64}}},
        {"YBUS one byte asks for 2", 1, INTERFACE_YBUS, 3.05f, 0x0010, 1, {}, {{0x10, 2}}},
        {"JTAG one byte asks for 2", 1, INTERFACE_JTAG, 3.05f, 0x0010, 1, {}, {{0x10, 2}}},
        {"WBUS one byte asks for 1", 1, INTERFACE_WBUS, 3.05f, 0x0010, 1, {}, {{0x10, 1}}},
        {"16-bit bus, odd address, new firmware aligns the head",
         2,
         INTERFACE_WBUS,
         3.33f,
         0x0101,
         3,
         {},
         {{0x100, 2}, {0x102, 2}}},
        {"16-bit bus, old firmware pads only",
         2,
         INTERFACE_WBUS,
         3.20f,
         0x0101,
         3,
         {},
         {{0x101, 4}}},
        {"32-bit bus, long odd read aligns then streams",
         4,
         INTERFACE_WBUS,
         3.05f,
         0x0203,
         300,
         {0x0204},
         {{0x200, 4}, {0x0204 + 171, 64}, {0x0204 + 235, 64}}},
        {"YBUS after 3.15 reads chunks without alignment",
         2,
         INTERFACE_YBUS,
         3.40f,
         0x0101,
         3,
         {},
         {{0x101, 4}}},
    };
    for (int i = 0; i < 0x1000; ++i) probe->code[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const ReadCase& c : cases) {
        settings().busWidth = c.busWidth;
        settings().interfaceType = c.interfaceType;
        ipCaps().probeFirmware = c.firmware;
        probe->packets.clear();
        std::vector<uint8_t> out(c.length, 0xEE);
        ASSERT_TRUE(readCode(out.data(), c.address, c.length, nullptr, false)) << c.name;
        std::vector<uint32_t> streams;
        for (const auto& p : probe->commands(cmd::kStartReadStream))
            streams.push_back(p[1] << 16 | p[2] << 8 | p[3]);
        std::vector<std::pair<uint32_t, int>> shorts;
        for (const auto& p : probe->commands(cmd::kReadCode))
            shorts.emplace_back(p[1] << 16 | p[2] << 8 | p[3], p[4]);
        EXPECT_EQ(streams, c.streamAt) << c.name;
        EXPECT_EQ(shorts, c.short_) << c.name;
        for (int k = 0; k < c.length; ++k)
            ASSERT_EQ(out[k], probe->code[c.address + k]) << c.name << " byte " << k;
    }
}

TEST_F(CodeTransferTest, bankedShortReadsSetTheBankAddressBitOnNewYbusProbes) {
    ipCaps().probeFirmware = 3.20f;
    ipCaps().bankAddressBit = true;
    uint8_t out[4];
    ASSERT_TRUE(readCode(out, 0x9000, 4, nullptr, true));
    ASSERT_TRUE(readCode(out, 0x9000, 4, nullptr, false));
    const auto reads = probe->commands(cmd::kReadCode);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0][1], 0x80);
    EXPECT_EQ(reads[1][1], 0x00);
}

TEST_F(CodeTransferTest, streamReadPausesAroundTheStream) {
    std::vector<uint8_t> out(1000);
    const uint64_t before = clock.nowMs();
    readCodeStream(out.data(), 0, 1000, nullptr);
    EXPECT_GE(clock.nowMs() - before, kStreamStartPauseMs + kStreamEndPauseMs);
    EXPECT_EQ(probe->commands(cmd::kEndStream).size(), 1u);
    EXPECT_FALSE(linkState().linkBusy) << "the stream gives the link back";
}

TEST_F(CodeTransferTest, stalledStreamEndsInsteadOfWaitingForever) {
    probe->streamBlocksLeft = 1;
    std::vector<uint8_t> out(10000, 0xEE);
    readCodeStream(out.data(), 0, 10000, nullptr);
    EXPECT_EQ(probe->commands(cmd::kEndStream).size(), 1u);
    EXPECT_FALSE(linkState().linkBusy);
    EXPECT_EQ(out[4095], probe->code[4095]);
    EXPECT_EQ(out[4096], 0xEE) << "the rest of the buffer stays as it was";
}

TEST_F(CodeTransferTest, writeSplitsAtThe64KBoundaryOnce) {
    std::vector<uint8_t> image(70000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
    storeCodeImage(0xF000, image.data(), static_cast<int>(image.size()));
    std::vector<int> progress;
    writeCode(0xF000, 70000, [&](int p) { progress.push_back(p); });
    std::vector<uint32_t> addresses;
    for (const auto& p : probe->commands(cmd::kStreamAddress))
        addresses.push_back(p[1] << 16 | p[2] << 8 | p[3]);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x00F000, 0x010000}));
    std::vector<size_t> firstPieces;
    for (const Packet& p : probe->packets)
        if (p.pipe == 2 && firstPieces.size() < 2) firstPieces.push_back(p.bytes.size());
    EXPECT_EQ(firstPieces, (std::vector<size_t>{4096, 4096}))
        << "4096 bytes before the boundary, then 4096-byte blocks";
    EXPECT_EQ(probe->bulkBytes(), 70000u);
    EXPECT_EQ(0, std::memcmp(probe->code.data() + 0xF000, image.data(), image.size()));
    EXPECT_EQ(progress.back(), 100);
}

TEST_F(CodeTransferTest, blocksArePaddedToTheBusWidthWithFF) {
    struct Case {
        int busWidth;
        int length;
        size_t sent;
    };
    const Case cases[] = {{1, 5, 5}, {2, 5, 6}, {4, 5, 8}, {4, 8, 8}};
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    storeCodeImage(0x100, bytes, 8);
    for (const Case& c : cases) {
        settings().busWidth = c.busWidth;
        probe->packets.clear();
        writeCodeBlock(0x100, c.length, nullptr);
        ASSERT_EQ(probe->bulkBytes(), c.sent) << c.busWidth << "/" << c.length;
        const auto& sent = probe->packets.back().bytes;
        for (size_t k = c.length; k < c.sent; ++k) EXPECT_EQ(sent[k], 0xFF);
    }
    settings().busWidth = 4;
    probe->packets.clear();
    writeBulkPadded(bytes, 5, 0x00);
    EXPECT_EQ(probe->packets.back().bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST_F(CodeTransferTest, oldFirmwareWritesBlocksOfHalfSizeAsCommands) {
    ipCaps().probeFirmware = 3.04f;
    std::vector<uint8_t> image(5000, 0x42);
    storeCodeImage(0, image.data(), 5000);
    writeCodeBlock(0, 5000, nullptr);
    std::vector<size_t> sizes;
    for (const Packet& p : probe->packets)
        if (p.pipe == 1 && p.bytes.size() > 64) sizes.push_back(p.bytes.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{2048, 2048, 904}));
    EXPECT_EQ(probe->bulkBytes(), 0u);
}

TEST_F(CodeTransferTest, streamWritesPauseForLongPieces) {
    std::vector<uint8_t> bytes(300, 0x5A);
    uint64_t before = clock.nowMs();
    writeCodeStream(bytes.data(), 0x2000, 300);
    EXPECT_EQ(clock.nowMs() - before, kStreamAddressPauseMs + kBulkPiecePauseMs + kWriteEndPauseMs);
    before = clock.nowMs();
    writeCodeStream(bytes.data(), 0x2000, 100);
    EXPECT_EQ(clock.nowMs() - before, kStreamAddressPauseMs);
    EXPECT_EQ(probe->code[0x2000 + 299], 0x5A);
}

TEST_F(CodeTransferTest, ybusSetUpEnablesFlashWritesAndAutoIncrement) {
    ipCaps().autoIncrement = true;
    probe->sfr[0x87 - 0x80] = 0x40;
    setStreamAddress(0x1234, true, true);
    EXPECT_EQ(probe->sfr[0x87 - 0x80], 0x50);
    EXPECT_EQ(probe->sfr[0x86 - 0x80], 0x10);
    settings().interfaceType = INTERFACE_JTAG;
    probe->packets.clear();
    setStreamAddress(0x1234, true, true);
    EXPECT_TRUE(probe->commands(cmd::kWriteSfr).empty()) << "only YBUS needs the set-up";
}

TEST_F(CodeTransferTest, singleByteWritesKeepTheRestOfTheBusWord) {
    struct Case {
        int busWidth;
        uint32_t address;
        uint32_t word;
        std::vector<std::pair<uint32_t, int>> reads;
    };
    const Case cases[] = {{1, 0x301, 0x301, {}},
                          {2, 0x301, 0x300, {{0x302, 2}, {0x300, 8}}},
                          {4, 0x302, 0x300, {{0x304, 4}, {0x300, 8}}}};
    for (const Case& c : cases) {
        for (int i = 0; i < 16; ++i) probe->code[0x300 + i] = static_cast<uint8_t>(0xA0 + i);
        settings().busWidth = c.busWidth;
        settings().interfaceType = INTERFACE_WBUS;
        probe->packets.clear();
        writeCodeByte(c.address, 0x5C);
        std::vector<std::pair<uint32_t, int>> reads;
        for (const auto& p : probe->commands(cmd::kReadCode))
            reads.emplace_back(p[1] << 16 | p[2] << 8 | p[3], p[4]);
        EXPECT_EQ(reads, c.reads) << c.busWidth;
        EXPECT_EQ(probe->bulkBytes(), static_cast<size_t>(c.busWidth));
        for (int i = 0; i < 16; ++i) {
            const uint8_t expected =
                0x300u + i == c.address ? 0x5C : static_cast<uint8_t>(0xA0 + i);
            ASSERT_EQ(probe->code[0x300 + i], expected) << c.busWidth << " byte " << i;
        }
    }
}

TEST_F(CodeTransferTest, readBlockSizeFollowsFirmwareAndCodeLimit) {
    struct Case {
        float firmware;
        int32_t limit;
        int block;
    };
    const Case cases[] = {{3.04f, 0, 64},
                          {3.05f, 0, 4096},
                          {3.05f, 1000, 1000},
                          {3.05f, 4095, 4095},
                          {3.05f, 0x7FFF, 4096}};
    for (const Case& c : cases) {
        ipCaps().probeFirmware = c.firmware;
        settings().codeLimit = c.limit;
        EXPECT_EQ(readBlockSize(), c.block) << c.firmware << " " << c.limit;
    }
}

}  // namespace
}  // namespace telvora::testing
