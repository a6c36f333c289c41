#include "driver/session/memory.h"

#include <numeric>

#include "tests/driver/address_tags.h"
#include "tests/driver/commands_fake_probe.h"

namespace telvora::testing {
namespace {

class MemoryTest : public FakeProbeTest {
  protected:
    uint32_t read(uint32_t address, uint8_t* out, uint32_t n, uint16_t code = AG_MEM_READ) {
        AgdiAddress record{};
        record.address = address;
        return memAcc(code, out, &record, n);
    }
    uint32_t write(uint32_t address, const std::vector<uint8_t>& bytes,
                   uint16_t code = AG_MEM_WRITE) {
        AgdiAddress record{};
        record.address = address;
        return memAcc(code, const_cast<uint8_t*>(bytes.data()), &record,
                      static_cast<uint32_t>(bytes.size()));
    }
    void fillTargetCode() {
        for (size_t i = 0; i < probe->code.size(); ++i)
            probe->code[i] = static_cast<uint8_t>(i ^ (i >> 8));
    }
};

TEST_F(MemoryTest, codeLimitClipsReadsAndWrites) {
    fillTargetCode();
    session().codeLoaded = true;
    settings().codeLimit = 0x7FFF;
    std::vector<uint8_t> out(0x100, 0xEE);
    ASSERT_EQ(read(kCode | 0x7F80, out.data(), 0x100), AG_OK);
    for (int i = 0; i < 0x80; ++i) ASSERT_EQ(out[i], probe->code[0x7F80 + i]) << i;
    for (int i = 0x80; i < 0x100; ++i) ASSERT_EQ(out[i], 0xEE) << "clipped byte " << i;
    EXPECT_TRUE(output.empty());

    ASSERT_EQ(read(kCode | 0x9000, out.data(), 0x10), AG_OK);
    EXPECT_EQ(output, "0x009000 There is no permission to read this area.\n");

    output.clear();
    probe->packets.clear();
    ASSERT_EQ(write(kCode | 0x9000, {1, 2}), AG_OK);
    EXPECT_EQ(output, "0x009000 There is no permission to write this area.\n");
    EXPECT_EQ(probe->bulkBytes(), 0u);
}

TEST_F(MemoryTest, codeWrittenBeforeTheTargetIsInitializedOnlyFillsTheImage) {
    ASSERT_EQ(write(kCode | 0x0100, {0x02, 0x01, 0x00}), AG_OK);
    EXPECT_TRUE(probe->packets.empty());
    EXPECT_TRUE(session().downloadPending);
    EXPECT_TRUE(codeImageHolds(0x0101));
    EXPECT_EQ(codeSize(), 0x103u);
    ASSERT_EQ(recordedWrites().size(), 1u);
    EXPECT_EQ(recordedWrites()[0].end, 0x103u);
}

TEST_F(MemoryTest, codeWritesAfterInitializationGoToTheTargetWidenedToTheBus) {
    session().codeLoaded = true;
    settings().busWidth = 4;
    probe->sfr[0x92 - 0x80] = 0x01;
    const uint8_t old[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    storeCodeImage(0x200, old, 8);
    ASSERT_EQ(write(kCode | 0x201, {0xA1, 0xA2, 0xA3, 0xA4}), AG_OK);
    ASSERT_EQ(probe->packets.size() > 0, true);
    EXPECT_EQ(probe->bulkBytes(), 8u) << "0x200..0x207 in whole words";
    EXPECT_EQ(std::vector<uint8_t>(probe->code.begin() + 0x200, probe->code.begin() + 0x208),
              (std::vector<uint8_t>{9, 0xA1, 0xA2, 0xA3, 0xA4, 9, 9, 9}));
    EXPECT_EQ(probe->sfr[0x92 - 0x80], 0x01) << "the guard is given back";
    EXPECT_FALSE(session().downloadPending);
}

TEST_F(MemoryTest, unreadableBanksSucceedWithoutTouchingTheBuffer) {
    std::vector<uint8_t> out(16, 0x77);
    ASSERT_EQ(read(0xFFA01000, out.data(), 16), AG_OK);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0x77));
    EXPECT_TRUE(probe->packets.empty());
}

TEST_F(MemoryTest, externalDataCachingFollowsOptionAndTag) {
    struct Case {
        const char* name;
        uint32_t tag;
        int32_t flags;
        size_t firstReads;
        size_t secondReads;
    };
    const Case cases[] = {{"xdata uncached: twice each time", kXdata, 0, 2, 2},
                          {"xdata cached: the second read comes from the map", kXdata, 2, 1, 0},
                          {"pdata: once, then always from the map", kPdata, 0, 1, 0}};
    for (int i = 0; i < 0x40; ++i) probe->xdata[0x20 + i] = static_cast<uint8_t>(i + 1);
    for (const Case& c : cases) {
        resetMemoryState();
        createMemoryMaps();
        settings().downloadFlags = c.flags;
        std::vector<uint8_t> out(0x10);
        probe->packets.clear();
        ASSERT_EQ(read(c.tag | 0x20, out.data(), 0x10), AG_OK) << c.name;
        EXPECT_EQ(probe->commands(cmd::kReadExternal).size(), c.firstReads) << c.name;
        EXPECT_EQ(out[0x0F], 0x10) << c.name;
        probe->packets.clear();
        ASSERT_EQ(read(c.tag | 0x20, out.data(), 0x10), AG_OK) << c.name;
        EXPECT_EQ(probe->commands(cmd::kReadExternal).size(), c.secondReads) << c.name;
    }
}

TEST_F(MemoryTest, runInvalidatesExternalDataAndImages) {
    settings().downloadFlags = 2;
    std::vector<uint8_t> out(4);
    ASSERT_EQ(read(kXdata | 0x10, out.data(), 4), AG_OK);
    ASSERT_EQ(read(kData | 0x81, out.data(), 1), AG_OK);
    invalidateCachesAfterRun();
    EXPECT_FALSE(sfrImageValid());
    probe->packets.clear();
    ASSERT_EQ(read(kXdata | 0x10, out.data(), 4), AG_OK);
    EXPECT_EQ(probe->commands(cmd::kReadExternal).size(), 1u) << "bank 0 is read again";
}

TEST_F(MemoryTest, externalMapsOfHigherBanksAreMadeOnDemand) {
    EXPECT_EQ(mapSlot(kXdata | 0x020000).map, nullptr);
    std::vector<uint8_t> out(4);
    ASSERT_EQ(read(kXdata | 0x020010, out.data(), 4), AG_OK);
    EXPECT_NE(mapSlot(kXdata | 0x010000).map, nullptr);
    EXPECT_NE(mapSlot(kXdata | 0x020000).map, nullptr);
    EXPECT_EQ(mapSlot(kXdata | 0x030000).map, nullptr);
}

TEST_F(MemoryTest, writesToDataSpacesUseTheirCommandsAndMarkTheMaps) {
    ASSERT_EQ(write(kIdata | 0x90, {0x11, 0x22}), AG_OK);
    EXPECT_EQ(probe->idata[0x90], 0x11);
    ASSERT_EQ(write(kData | 0xA0, {0x33}), AG_OK);
    EXPECT_EQ(probe->sfr[0x20], 0x33);
    ASSERT_EQ(write(kXdata | 0x1234, {0x44}), AG_OK);
    EXPECT_EQ(probe->xdata[0x1234], 0x44);
    const MapSlot slot = mapSlot(kXdata | 0x1234);
    EXPECT_TRUE(slot.map->attributes[slot.offset] & AG_ATTR_VALID);
    EXPECT_EQ(slot.map->values[slot.offset], 0x44);

    probe->loseLinkAfter = 0;
    EXPECT_EQ(write(kXdata | 0x1234, {0x55}), AG_WRITE_FAILED);
    EXPECT_FALSE(slot.map->attributes[slot.offset] & AG_ATTR_VALID);
}

TEST_F(MemoryTest, attributesKeepBreakpointBitsAndPointIntoTheMaps) {
    AgdiAddress record{};
    record.address = 0x1000;
    record.count = 4;
    ASSERT_EQ(memAtt(AG_MEMATT_SET, 0, &record), AG_OK);
    uint16_t* word = codeAttributePointer(0x1001);
    EXPECT_EQ(*word, kAccessDefault);
    *word |= AG_ATTR_BREAK_ENABLED | AG_ATTR_VALID;
    ASSERT_EQ(memAtt(AG_MEMATT_SET, 0x0002, &record), AG_OK);
    EXPECT_EQ(*word, 0x0007 | AG_ATTR_VALID) << "bits 15 and 0 to 2 stay, bit 3 goes";
    record.address = 0x1001;
    ASSERT_EQ(memAtt(AG_MEMATT_POINTER, 0, &record), AG_OK);
    EXPECT_EQ(record.attribute, word);
    record.address = 0x030000;
    ASSERT_EQ(memAtt(AG_MEMATT_POINTER, 0, &record), AG_OK);
    EXPECT_EQ(record.attribute, nullptr) << "no code map for bank 3 yet";
    EXPECT_NE(codeAttributePointer(0x030000), nullptr);
    EXPECT_NE(mapSlot(0x020000).map, nullptr) << "lower banks come with it";
}

TEST_F(MemoryTest, codeBufferingReadsLargeBlocksOnce) {
    fillTargetCode();
    session().codeLoaded = true;
    std::vector<uint8_t> out(16);
    ASSERT_EQ(read(kCode | 0x0100, out.data(), 16), AG_OK);
    EXPECT_EQ(out[5], probe->code[0x105]);
    EXPECT_EQ(progressLabels, std::vector<std::string>{"CODE memory buffering. Please wait..."});
    EXPECT_TRUE(codeImageHolds(0x0100 + 4224 - 1));
    EXPECT_FALSE(codeImageHolds(0x0100 + 4224));
    probe->packets.clear();
    ASSERT_EQ(read(kCode | 0x0200, out.data(), 16), AG_OK);
    EXPECT_TRUE(probe->packets.empty()) << "read once per address";
    ASSERT_EQ(read(kCode | 0xFFF0, out.data(), 16), AG_OK);
    EXPECT_TRUE(codeImageHolds(0xFFFF));
    EXPECT_FALSE(codeImageHolds(0x10000)) << "never past the page end";
}

TEST_F(MemoryTest, longCodeRequestsAreBufferedWithOneStreamPerPage) {
    fillTargetCode();
    session().codeLoaded = true;
    std::vector<uint8_t> out(0x18000);
    ASSERT_EQ(read(kCode | 0x8000, out.data(), 0x18000), AG_OK);
    EXPECT_EQ(probe->commands(cmd::kStartReadStream).size(), 2u);
    EXPECT_EQ(0, std::memcmp(out.data(), probe->code.data() + 0x8000, out.size()));
}

TEST_F(MemoryTest, excludedRangeIsReadFromTheTargetEveryTime) {
    fillTargetCode();
    session().codeLoaded = true;
    settings().excludeOn = 1;
    settings().excludeStart = 0x0200;
    settings().excludeEnd = 0x020F;
    std::vector<uint8_t> out(0x20);
    ASSERT_EQ(read(kCode | 0x01F8, out.data(), 0x20), AG_OK);
    probe->code[0x0204] = 0x99;
    probe->code[0x01F8] = 0x98;
    probe->packets.clear();
    ASSERT_EQ(read(kCode | 0x01F8, out.data(), 0x20), AG_OK);
    EXPECT_EQ(out[0x0C], 0x99) << "excluded byte re-read";
    EXPECT_NE(out[0x00], 0x98) << "other bytes from the image";
}

TEST_F(MemoryTest, refreshWindowsRereadsCodeAndDropsImages) {
    fillTargetCode();
    session().codeLoaded = true;
    std::vector<uint8_t> out(8);
    ASSERT_EQ(read(kCode | 0x40, out.data(), 8), AG_OK);
    ASSERT_EQ(read(kData | 0x81, out.data(), 1), AG_OK);
    probe->code[0x41] = 0xC3;
    onRefresh = [&] { ASSERT_EQ(read(kCode | 0x40, out.data(), 8), AG_OK); };
    refreshWindows(nullptr);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(out[1], 0xC3);
    EXPECT_FALSE(sfrImageValid());
    probe->code[0x41] = 0x00;
    ASSERT_EQ(read(kCode | 0x40, out.data(), 8), AG_OK);
    EXPECT_EQ(out[1], 0xC3) << "outside a refresh the image serves";
}

TEST_F(MemoryTest, writesBelowTheRegisterAreaEndMarkRegistersStale) {
    ASSERT_EQ(allReg(AG_ALLREG_WRITE_BACK, nullptr), AG_OK);
    EXPECT_TRUE(registersCached());
    ASSERT_EQ(write(kData | 0x30, {1}), AG_OK);
    EXPECT_TRUE(registersCached());
    ASSERT_EQ(write(kIdata | 0x1F, {1}), AG_OK);
    EXPECT_FALSE(registersCached());
}

// ---- start-time transfer -----------------------------------------------------

class StartTransferTest : public MemoryTest {
  protected:
    void hostWrites(const std::vector<std::pair<uint32_t, int>>& pieces) {
        for (const auto& [start, length] : pieces) {
            std::vector<uint8_t> bytes(length);
            for (int i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(start + i + 0x5A);
            ASSERT_EQ(write(kCode | start, bytes), AG_OK);
        }
    }
    std::vector<std::pair<uint32_t, size_t>> uploads() const {
        std::vector<std::pair<uint32_t, size_t>> out;
        for (const Packet& p : probe->packets) {
            if (p.pipe == 1 && p.bytes[0] == cmd::kStreamAddress)
                out.emplace_back(p.bytes[1] << 16 | p.bytes[2] << 8 | p.bytes[3], 0);
            else if (p.pipe == 2 && !out.empty())
                out.back().second += p.bytes.size();
        }
        return out;
    }
};

TEST_F(StartTransferTest, uploadsJoinedRunsOrTheWholeSpan) {
    struct Case {
        const char* name;
        int32_t executableOnly;
        std::vector<std::pair<uint32_t, size_t>> expected;
    };
    const Case cases[] = {
        {"-S on: runs of at most 4096 bytes",
         1,
         {{0x0000, 0x0900}, {0x2000, 0x0010}, {0x3000, 0x1000}, {0x4000, 0x0400}}},
        {"-S off: one span", 0, {{0x0000, 0x4400}}},
    };
    for (const Case& c : cases) {
        resetMemoryState();
        createMemoryMaps();
        session().codeLoaded = false;
        session().sessionUpload = 3;
        session().sessionDownload = 0;
        settings().executableOnly = c.executableOnly;
        hostWrites({{0x3000, 0x1400}, {0x0000, 0x0100}, {0x0800, 0x0100}, {0x2000, 0x10}});
        probe->packets.clear();
        startTimeCodeTransfer();
        EXPECT_TRUE(session().codeLoaded);
        EXPECT_EQ(uploads(), c.expected) << c.name;
        EXPECT_EQ(probe->code[0x3000 + 0x13FF], static_cast<uint8_t>(0x3000 + 0x13FF + 0x5A));
        EXPECT_EQ(progressLabels.back(), "Code memory upload. Please wait...");
    }
}

TEST_F(StartTransferTest, flashSpacesAreLeftOutOfTheUpload) {
    session().sessionUpload = 3;
    settings().flashSpacesOn = 1;
    settings().flashSpace[0][0] = 0x1000;
    settings().flashSpace[0][1] = 0x1000;
    settings().flashSpace[1][0] = 0x4000;
    settings().flashSpace[1][1] = 0x0800;
    hostWrites({{0x0000, 0x6000}});
    probe->packets.clear();
    startTimeCodeTransfer();
    EXPECT_EQ(uploads(), (std::vector<std::pair<uint32_t, size_t>>{
                             {0x0000, 0x1000}, {0x2000, 0x2000}, {0x4800, 0x1800}}));
}

TEST_F(StartTransferTest, downloadReadsTheCodeSizeInReadBlocks) {
    fillTargetCode();
    session().sessionDownload = 1;
    session().sessionUpload = 0;
    hostWrites({{0x0000, 0x2100}});
    probe->packets.clear();
    startTimeCodeTransfer();
    EXPECT_EQ(probe->commands(cmd::kStartReadStream).size(), 3u) << "4096, 4096 and 256 bytes";
    EXPECT_EQ(progressLabels.back(), "Code memory download. Please wait...");
    std::vector<uint8_t> out(0x2100);
    ASSERT_EQ(read(kCode | 0, out.data(), 0x2100), AG_OK);
    EXPECT_EQ(0, std::memcmp(out.data(), probe->code.data(), out.size()))
        << "the image now holds what the target holds";
}

TEST_F(StartTransferTest, nothingIsDownloadedWithCodeSizeZero) {
    session().sessionDownload = 1;
    startTimeCodeTransfer();
    EXPECT_TRUE(probe->commands(cmd::kReadCode).empty());
    EXPECT_TRUE(probe->commands(cmd::kStartReadStream).empty());
}

TEST_F(StartTransferTest, bankingTakesOverWhenDetected) {
    static int transfers = 0;
    transfers = 0;
    codeBanking().detect = [] { return true; };
    codeBanking().transfer = [] { ++transfers; };
    session().sessionUpload = 3;
    hostWrites({{0x0000, 0x10}});
    probe->packets.clear();
    startTimeCodeTransfer();
    EXPECT_EQ(transfers, 1);
    EXPECT_TRUE(probe->packets.empty());
}

}  // namespace
}  // namespace telvora::testing
