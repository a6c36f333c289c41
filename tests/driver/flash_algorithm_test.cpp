// The Telvora flash algorithm, its write cache and the blank check, packet by
// packet against the scripted probe.

#include <algorithm>

#include "driver/flash/algorithm.h"
#include "driver/flash/blank_check.h"
#include "driver/flash/write_cache.h"
#include "platform/ui/message_box.h"
#include "tests/driver/flash_fixture.h"

namespace telvora::testing {
namespace {

using platform::ui::kIdNo;
using platform::ui::kIdYes;
using FlashAlgorithmTest = FlashProbeTest;

// ---- blank check ------------------------------------------------------------

TEST_F(FlashAlgorithmTest, blankCheckVariantFollowsFirmwareAndInterface) {
    // Each row pairs a probe firmware and an interface with the variant `blankCheckVariant()` must
    // pick. The rows sit on both sides of the steps the test pins: 3.04/3.05 for A to B, 3.11/3.15
    // and 4.01/4.02 on YBUS. At 3.05 and above, WBUS and JTAG stay at B.
    struct Case {
        float firmware;
        int32_t interfaceType;
        BlankCheckVariant variant;
    };
    const Case cases[] = {
        {3.04f, INTERFACE_YBUS, BlankCheckVariant::A},
        {3.05f, INTERFACE_WBUS, BlankCheckVariant::B},
        {3.11f, INTERFACE_YBUS, BlankCheckVariant::B},
        {3.15f, INTERFACE_YBUS, BlankCheckVariant::C},
        {3.33f, INTERFACE_YBUS, BlankCheckVariant::C},
        {3.33f, INTERFACE_JTAG, BlankCheckVariant::B},
        {4.01f, INTERFACE_YBUS, BlankCheckVariant::C},
        {4.02f, INTERFACE_YBUS, BlankCheckVariant::D},
        {4.02f, INTERFACE_WBUS, BlankCheckVariant::B},
    };
    // Firmware and interface are overwritten on every pass, and the streamed text names the
    // failing row.
    for (const Case& c : cases) {
        ipCaps().probeFirmware = c.firmware;
        settings().interfaceType = c.interfaceType;
        EXPECT_EQ(blankCheckVariant(), c.variant) << c.firmware << " on " << c.interfaceType;
    }
}

// On YBUS at 3.15 and at 4.01, the probe-compared variant C is chosen only when the project blank
// value is 0x00; 0xFF falls back to the streamed variant B.
TEST_F(FlashAlgorithmTest, flashErasedToAnotherValueIsNotCheckedByTheProbeAgainst0x00) {
    // The short request cannot carry the blank value: the stream, which the
    // driver compares, takes its place.
    settings().interfaceType = INTERFACE_YBUS;
    for (float firmware : {3.15f, 4.01f}) {
        ipCaps().probeFirmware = firmware;
        settings().blankValue = 0xFF;
        EXPECT_EQ(blankCheckVariant(), BlankCheckVariant::B) << firmware;
        settings().blankValue = 0x00;
        EXPECT_EQ(blankCheckVariant(), BlankCheckVariant::C) << firmware;
    }
}

// The scripted probe delivers one stream block and then stalls. The check from 0x1000 stops at
// 0x2000, so that single block spans 0x1000 bytes here.
TEST_F(FlashAlgorithmTest, streamThatStallsIsNotTakenAsBlank) {
    ipCaps().probeFirmware = 3.11f;  // the stream variant
    probe->streamBlocksLeft = 1;
    uint32_t errors = 0;
    // The result is 0xFF in the top byte over the 24-bit address where data stopped, not an error
    // count.
    EXPECT_EQ(flashBlankCheck(0x1000, 10000, nullptr, nullptr, errors), 0xFF002000u);
    EXPECT_NE(output.find("the probe sent no more data from 002000 on"), std::string::npos)
        << output;
    EXPECT_EQ(probe->commands(cmd::kEndStream).size(), 1u) << "the stream is ended";
}

// A fully blank range returns 0 in every variant and leaves the caller's error counter as it was:
// 7 stays 7, so the counter only ever grows.
TEST_F(FlashAlgorithmTest, blankRangeGivesZeroInEveryVariant) {
    for (float firmware : {3.04f, 3.11f, 3.33f, 4.02f}) {
        ipCaps().probeFirmware = firmware;
        uint32_t errors = 7;
        EXPECT_EQ(flashBlankCheck(0x1000, 5000, nullptr, nullptr, errors), 0u) << firmware;
        EXPECT_EQ(errors, 7u) << firmware;
    }
}

// Offset 1 holds a 24-bit start and offset 4 a 24-bit length in this variant. 5000 bytes from
// 0x0100 split as 2048 + 2048 + 904, so the starts advance by 0x800: 0x0100, 0x0900, 0x1100.
TEST_F(FlashAlgorithmTest, probeComparedCheckAsksForAtMost2048BytesARequest) {
    ipCaps().probeFirmware = 3.33f;
    uint32_t errors = 0;
    ASSERT_EQ(flashBlankCheck(0x0100, 5000, nullptr, nullptr, errors), 0u);
    std::vector<uint32_t> lengths, starts;
    for (const auto& p : probe->commands(cmd::kBlankCheck)) {
        ASSERT_EQ(p.size(), 7u);
        starts.push_back(address24(p, 1));
        lengths.push_back(address24(p, 4));
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t>{2048, 2048, 904}));
    EXPECT_EQ(starts, (std::vector<uint32_t>{0x0100, 0x0900, 0x1100}));
}

// Firmware 4.02 uses the probe-compared request with the blank value inside it. A single bad byte
// at 0x2010 plus a Yes answer must count one error and continue, not return a tagged address.
TEST_F(FlashAlgorithmTest, yesAfterAFailureResumesAtTheNextByte) {
    ipCaps().probeFirmware = 4.02f;
    settings().blankValue = 0xFF;
    std::fill(probe->code.begin(), probe->code.end(), 0xFF);
    probe->code[0x2010] = 0x12;
    platform::ui::ScriptedResponder answers({kIdYes});
    platform::ui::ResponderScope scope(answers);
    uint32_t errors = 0;
    std::vector<std::string> messages;
    // The message callback is a captureless lambda, so it reaches the local vector through a
    // static pointer.
    static std::vector<std::string>* sink = nullptr;
    sink = &messages;
    EXPECT_EQ(flashBlankCheck(
                  0x2000, 0x100, nullptr, [](const char* text) { sink->push_back(text); }, errors),
              0u);
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(messages, std::vector<std::string>{"Flash Check Blank failed at 002010"});
    const auto requests = probe->commands(cmd::kBlankCheck);
    ASSERT_EQ(requests.size(), 2u);
    // Bytes 1 to 3 hold the start 0x002000 and bytes 4 to 6 the end 0x002100 rather than a length,
    // as in variant C. Byte 7 carries the blank value 0xFF.
    EXPECT_EQ(requests[0], (std::vector<uint8_t>{0x28, 0, 0x20, 0, 0, 0x21, 0, 0xFF, 0, 0, 1}));
    // After Yes, the next request starts one byte past the failure, 0x2010 + 1, and keeps the same
    // end.
    EXPECT_EQ(address24(requests[1], 1), 0x2011u);
    EXPECT_EQ(address24(requests[1], 4), 0x2100u);
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].text,
              "Flash Check Blank failed at 002010 \nDo you want continue ?");
    EXPECT_EQ(answers.asked()[0].caption, "FLASH programming error");
    EXPECT_EQ(answers.asked()[0].buttons, platform::ui::Buttons::YesNo);
    EXPECT_EQ(answers.asked()[0].icon, platform::ui::Icon::Error);
}

// No stops the check at the first bad byte in all four variants, with 0xFF over address 0x008003.
// `requestCode` is the packet kind that proves which variant ran.
TEST_F(FlashAlgorithmTest, noAtAFailureEndsWithTheTaggedAddress) {
    struct Case {
        float firmware;
        int requestCode;  // packets of the variant
    };
    for (const Case c : {Case{3.04f, cmd::kReadCode}, Case{3.11f, cmd::kStartReadStream},
                         Case{3.33f, cmd::kBlankCheck}, Case{4.02f, cmd::kBlankCheck}}) {
        // `restartProbe()` clears the code memory and the packet log, because each row plants its
        // own bad byte.
        restartProbe();
        ipCaps().probeFirmware = c.firmware;
        // A byte other than the default fill, so every variant sees it as not blank.
        probe->code[0x8003] = 0x40;
        platform::ui::ScriptedResponder answers({kIdNo});
        platform::ui::ResponderScope scope(answers);
        uint32_t errors = 0;
        EXPECT_EQ(flashBlankCheck(0x8000, 0x200, nullptr, nullptr, errors), 0xFF008003u)
            << c.firmware;
        EXPECT_EQ(errors, 1u);
        EXPECT_FALSE(probe->commands(static_cast<uint8_t>(c.requestCode)).empty());
        // Only the streamed variant opens a stream, so only there must exactly one end-of-stream
        // packet follow the early stop.
        if (c.requestCode == cmd::kStartReadStream) {
            EXPECT_EQ(probe->commands(cmd::kEndStream).size(), 1u) << "the stream is ended";
        }
    }
}

// Two adjacent bad bytes count as two errors in each of these variants. For 3.33, the request
// resumes at 0x0011 after the first failure, so the second byte is reported by its own request.
TEST_F(FlashAlgorithmTest, driverComparedVariantsReportEveryByteAndProbeVariantsOneARequest) {
    for (float firmware : {3.04f, 3.11f, 3.33f}) {
        restartProbe();
        ipCaps().probeFirmware = firmware;
        probe->code[0x0010] = 1;
        probe->code[0x0011] = 2;
        uint32_t errors = 0;
        EXPECT_EQ(flashBlankCheck(0, 0x40, nullptr, nullptr, errors), 0u);  // Yes by default
        EXPECT_EQ(errors, 2u) << firmware;
    }
}

// Variants A (3.04) and B (3.11) compare in the driver against `settings().blankValue`. Flash
// filled with 0xFF under a blank value of 0xFF must give no errors.
TEST_F(FlashAlgorithmTest, driverComparedVariantsTakeTheProjectBlankValue) {
    settings().blankValue = 0xFF;
    std::fill(probe->code.begin(), probe->code.end(), 0xFF);
    for (float firmware : {3.04f, 3.11f}) {
        ipCaps().probeFirmware = firmware;
        uint32_t errors = 0;
        EXPECT_EQ(flashBlankCheck(0, 300, nullptr, nullptr, errors), 0u) << firmware;
        EXPECT_EQ(errors, 0u) << firmware;
    }
}

// ---- controller operations ------------------------------------------------------

TEST_F(FlashAlgorithmTest, writeAlignsHeadAndTailToTheWriteUnit) {
    // The head is rounded down and the end rounded up to the write unit. For unit 4, writing
    // 0x0102..0x0106 streams from 0x0100 to 0x0108, which is 8 bytes. Unit 128 at 0x0181 streams
    // 0x0180 plus 128. Units 0 and 1 write the piece unchanged.
    struct Case {
        uint8_t unit;
        uint32_t address;
        uint32_t length;
        uint32_t streamAt;
        size_t written;
    };
    const Case cases[] = {
        {4, 0x0102, 5, 0x0100, 8}, {4, 0x0100, 8, 0x0100, 8},   {1, 0x0102, 5, 0x0102, 5},
        {0, 0x0102, 5, 0x0102, 5}, {16, 0x0105, 1, 0x0100, 16}, {128, 0x0181, 3, 0x0180, 128},
    };
    // The padding bytes take this blank value.
    settings().blankValue = 0xFF;
    for (const Case& c : cases) {
        restartProbe();
        settings().writeUnit = c.unit;
        const std::vector<uint8_t> bytes(c.length, 0x11);
        ASSERT_EQ(telvoraFlashWrite(c.address, bytes.data(), c.length), 0u);
        EXPECT_EQ(streamAddresses(), std::vector<uint32_t>{c.streamAt}) << int(c.unit);
        EXPECT_EQ(bulkSizes(), std::vector<size_t>{c.written}) << int(c.unit);
    }
    // The padding holds the blank value: 0x0100, 0x0101 and 0x0107.
    restartProbe();
    // Unit 4 turns 5 bytes at 0x0102 into 8 bytes starting at 0x0100.
    settings().writeUnit = 4;
    const uint8_t five[] = {1, 2, 3, 4, 5};
    telvoraFlashWrite(0x0102, five, 5);
    EXPECT_EQ(std::vector<uint8_t>(probe->code.begin() + 0x100, probe->code.begin() + 0x108),
              (std::vector<uint8_t>{0xFF, 0xFF, 1, 2, 3, 4, 5, 0xFF}));
}

// 3000 bytes are sent as 1024 + 1024 + 952. The command register is written once, and 0x94 gets
// bank 0 for address 0x0200.
TEST_F(FlashAlgorithmTest, writeSendsCommandEnableAndChunksOf1024) {
    const std::vector<uint8_t> bytes(3000, 0x5A);
    const uint64_t before = clock.nowMs();
    ASSERT_EQ(telvoraFlashWrite(0x0200, bytes.data(), 3000), 0u);
    EXPECT_EQ(bulkSizes(), (std::vector<size_t>{1024, 1024, 952}));
    EXPECT_EQ(sfrWrites(0x9A), std::vector<uint8_t>{kWriteCmd});
    EXPECT_EQ(sfrWrites(0x87), (std::vector<uint8_t>{0x10, 0x00}));  // PWE on, then off
    EXPECT_EQ(sfrWrites(0x94), std::vector<uint8_t>{0});
    // The address set-up's 50 ms, 10 ms after it and 10 ms after each chunk.
    EXPECT_EQ(clock.nowMs() - before, 50u + 10u + 3 * 10u);
}

// Bits 0, 2 and 3 of 0x0D are set, so load values 0, 2 and 3 are written, and 0x22 at index 1 is
// skipped. Each write packet carries the register at byte 1 and the value at byte 3.
TEST_F(FlashAlgorithmTest, loadRegistersFollowTheirEnableBitsInOrder) {
    settings().loadEnable = 0x0D;  // 0x9B, 0x9D, 0xBD
    const uint8_t load[] = {0x11, 0x22, 0x33, 0x44};
    std::copy(std::begin(load), std::end(load), settings().loadSfr);
    writeLoadRegisters();
    std::vector<std::pair<int, int>> writes;
    for (const auto& p : probe->commands(cmd::kWriteSfr)) writes.push_back({p[1], p[3]});
    EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{0x9B, 0x11}, {0x9D, 0x33}, {0xBD, 0x44}}));
}

// The common space 0x00 and bank 0x81 both select hardware bank 0. Every further bank counts up
// from there: 0x82 gives 1, and 0x9F gives 0x9F - 0x81 = 0x1E.
TEST_F(FlashAlgorithmTest, selectFlashBankMapsCodeBankToHardwareBank) {
    for (uint8_t space : {0x00, 0x81, 0x82, 0x9F}) selectFlashBank(space);
    EXPECT_EQ(sfrWrites(0x94), (std::vector<uint8_t>{0, 0, 1, 0x1E}));
}

// The default sector step is 0x200. Data ending at 0x1234 needs sectors 0x0000 to 0x1200, which is
// 10 sectors. Each sector is erased by one single-byte write at its start + 3.
TEST_F(FlashAlgorithmTest, sectorEraseCoversTheLoadedExtentInWholeSectors) {
    loadSegments({{0x0000, 0x0100}, {0x1200, 0x0034}});  // ends at 0x1234
    ASSERT_EQ(telvoraSectorsErase(), 0u);
    std::vector<uint32_t> expected;
    for (uint32_t a = 0; a <= 0x1200; a += 0x200) expected.push_back(a + 3);
    EXPECT_EQ(streamAddresses(), expected);
    EXPECT_EQ(bulkSizes(), std::vector<size_t>(10, 1));
    EXPECT_EQ(sfrWrites(0x9A), std::vector<uint8_t>(10, kSectorCmd));
    EXPECT_EQ(output, "Sector Erase Done: 10 sectors erased.\n");
    EXPECT_EQ(progressLabels, std::vector<std::string>{"Erase Flash Sectors..."});
}

// Data at 0x828000 lies in bank 0x82, which selects hardware bank 1 and window address 0x8000. Its
// 0x300 bytes need the sectors at 0x8000 and 0x8200. The common area and the other banks hold
// nothing, so they are neither selected nor erased.
TEST_F(FlashAlgorithmTest, bankedSectorEraseSkipsEmptyPieces) {
    settings().flashCount = 4;
    settings().flashCes = 32;  // 128 KB: common area and banks 1 to 3
    loadSegments({{0x828000, 0x0300}});
    ASSERT_EQ(telvoraSectorsErase(), 0u);
    EXPECT_EQ(sfrWrites(0x94), std::vector<uint8_t>{1});
    EXPECT_EQ(streamAddresses(), (std::vector<uint32_t>{0x8003, 0x8203}));
    EXPECT_EQ(progressLabels, std::vector<std::string>{"Bank 2 sector erase..."});
    EXPECT_EQ(output, "Bank 2 Sector Erase Done: 2 sectors erased.\n");
}

// A bank segment counts only as far as it reaches past the 0x8000 window start. 0x817F00 + 0x100
// ends exactly at 0x818000, which gives 0, and one more byte gives 1. For the common space, only
// the segment at 0x000000 counts, which gives 0x10.
TEST_F(FlashAlgorithmTest, segmentExtentIgnoresBankDataAtOrBelowTheWindow) {
    loadSegments({{0x817F00, 0x0100}, {0x000000, 0x10}});
    EXPECT_EQ(segmentExtent(0x8000, 0x81), 0u);
    EXPECT_EQ(segmentExtent(0, 0), 0x10u);
    loadSegments({{0x817F00, 0x0101}});
    EXPECT_EQ(segmentExtent(0x8000, 0x81), 1u);
}

// A sector size of 0 returns a failure before any stream address is sent.
TEST_F(FlashAlgorithmTest, sectorSizeZeroIsRefusedWithoutErasing) {
    settings().flashSes = 0;
    loadSegments({{0x0000, 0x0100}});
    EXPECT_NE(telvoraSectorsErase(), 0u);
    EXPECT_TRUE(probe->commands(cmd::kStreamAddress).empty());
    EXPECT_NE(output.find("*** Error: Sector erase size (-ASES) is 0"), std::string::npos)
        << output;
}

// Each row is a block count and a block size in KB. Only the two-block 64 KB row writes the bank
// register, once per block.
TEST_F(FlashAlgorithmTest, chipEraseWritesOneDummyBytePerBlock) {
    struct Case {
        uint8_t blocks;
        int32_t kb;
        std::vector<uint8_t> bankSwitch;
    };
    const Case cases[] = {{2, 64, {0, 0}}, {1, 64, {}}, {4, 16, {}}};
    for (const Case& c : cases) {
        restartProbe();
        settings().flashCount = c.blocks;
        settings().flashCes = c.kb;
        settings().blankValue = 0xFF;
        ASSERT_EQ(telvoraEraseChip(), 0u);
        EXPECT_EQ(sfrWrites(0x94), c.bankSwitch) << int(c.blocks) << " x " << c.kb;
        std::vector<uint32_t> dummies;
        // The dummy addresses are each block's start, masked to 16 bits, plus 3. For 4 x 16 KB
        // this gives 0x0003, 0x4003, 0x8003 and 0xC003. For 2 x 64 KB, both are 0x0003, because
        // 0x10000 masks to 0.
        for (uint32_t i = 0; i < c.blocks; ++i) dummies.push_back(((i * c.kb * 1024) & 0xFFFF) + 3);
        EXPECT_EQ(streamAddresses(), dummies);
        EXPECT_EQ(sfrWrites(0x9A), std::vector<uint8_t>(c.blocks, kChipCmd));
        EXPECT_EQ(output, "Flash Chip Erase Done.\n");
        // Every packet on pipe 2 is the single dummy byte, set to the blank value.
        for (const Packet& p : probe->packets)
            if (p.pipe == 2) {
                EXPECT_EQ(p.bytes, std::vector<uint8_t>{0xFF});
            }
        // The chip-erase path never sets PWE; it only clears it.
        for (uint8_t v : sfrWrites(0x87)) EXPECT_EQ(v & 0x10, 0);
    }
}

// Verify returns 1 on a mismatch and stores the address of the first differing byte: 0x0300 + 9 =
// 0x0309.
TEST_F(FlashAlgorithmTest, verifyNamesTheFirstDifferingByte) {
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = probe->code[0x300 + i] = uint8_t(i + 1);
    uint32_t failing = 0;
    EXPECT_EQ(telvoraFlashVerify(0x0300, bytes.data(), 32, &failing, 32), 0u);
    probe->code[0x300 + 9] ^= 0x80;
    EXPECT_EQ(telvoraFlashVerify(0x0300, bytes.data(), 32, &failing, 32), 1u);
    EXPECT_EQ(failing, 0x0309u);
}

// ---- write cache --------------------------------------------------------------------

TEST_F(FlashAlgorithmTest, cacheMergesRunsAcrossGapsOfUpTo127FreeBytes) {
    // `flashCh` = 1 turns the cache on. The first piece covers 0x0000..0x000F. A second piece at
    // 0x008F leaves a gap of 0x7F = 127 bytes, so the pieces merge into one 0x9F-byte run. At
    // 0x0090 the gap is 128, so two 16-byte runs are written.
    struct Case {
        uint32_t second;
        std::vector<uint32_t> runs;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {0x008F, {0x0000}, {0x9F}},
        {0x0090, {0x0000, 0x0090}, {16, 16}},
        {0x0008, {0x0000}, {24}},  // overlapping pieces are one run
    };
    settings().flashCh = 1;
    settings().blankValue = 0xFF;
    for (const Case& c : cases) {
        restartProbe();
        // The cache is cleared along with the probe, so each row starts with no pending pieces.
        resetWriteCache();
        const std::vector<uint8_t> bytes(16, 0x33);
        // The last argument is the sum of all piece lengths the test passes: 16 + 16 = 32.
        telvoraCachedWrite(0x0000, bytes.data(), 16, nullptr, 32);
        telvoraCachedWrite(c.second, bytes.data(), 16, nullptr, 32);
        EXPECT_TRUE(probe->packets.empty()) << "nothing is written before the flush";
        flushWriteCache();
        EXPECT_EQ(streamAddresses(), c.runs) << std::hex << c.second;
        EXPECT_EQ(bulkSizes(), c.sizes) << std::hex << c.second;
        EXPECT_TRUE(cachedPieces().empty());
    }
    // The gap is written from the image: the blank value.
    EXPECT_EQ(probe->code[0x0010], 0x33);
}

// Runs are written in address order, however the pieces arrived. 0x1000 and 0x1008 overlap into
// 0x1000..0x1017, which is 24 bytes.
TEST_F(FlashAlgorithmTest, cacheWritesPiecesThatCameOutOfOrder) {
    settings().flashCh = 1;
    resetWriteCache();
    const std::vector<uint8_t> bytes(16, 0x44);
    telvoraCachedWrite(0x1000, bytes.data(), 16, nullptr, 48);
    telvoraCachedWrite(0x0000, bytes.data(), 16, nullptr, 48);
    telvoraCachedWrite(0x1008, bytes.data(), 16, nullptr, 48);
    flushWriteCache();
    EXPECT_EQ(streamAddresses(), (std::vector<uint32_t>{0x0000, 0x1000}));
    EXPECT_EQ(bulkSizes(), (std::vector<size_t>{16, 24}));
}

// A piece in bank 0x81 writes out the pending common-area piece at once, with bank 0. The banked
// piece then waits for the flush, which also selects bank 0, as the mapping for 0x81.
TEST_F(FlashAlgorithmTest, cachedWriteIntoAnotherPageFlushesTheFirst) {
    settings().flashCh = 1;
    resetWriteCache();
    const std::vector<uint8_t> bytes(8, 0x55);
    telvoraCachedWrite(0x000100, bytes.data(), 8, nullptr, 16);
    EXPECT_TRUE(streamAddresses().empty());
    telvoraCachedWrite(0x818000, bytes.data(), 8, nullptr, 16);
    EXPECT_EQ(streamAddresses(), std::vector<uint32_t>{0x0100});
    EXPECT_EQ(sfrWrites(0x94), std::vector<uint8_t>{0});
    flushWriteCache();
    EXPECT_EQ(streamAddresses(), (std::vector<uint32_t>{0x0100, 0x8000}));
    EXPECT_EQ(sfrWrites(0x94), (std::vector<uint8_t>{0, 0}));
}

// 0xFFF0 + 0x20 runs past 0x10000. The cache is emptied first, and then the whole 0x20-byte piece
// is written in one go.
TEST_F(FlashAlgorithmTest, cachedPiecePastThePageEndIsWrittenAsItCame) {
    settings().flashCh = 1;
    resetWriteCache();
    const std::vector<uint8_t> bytes(0x20, 0x66);
    telvoraCachedWrite(0x0100, bytes.data(), 8, nullptr, 0x28);
    telvoraCachedWrite(0xFFF0, bytes.data(), 0x20, nullptr, 0x28);
    // What the cache held goes first, then the piece in one write from its
    // own address: nothing wraps to the image's start.
    EXPECT_EQ(streamAddresses(), (std::vector<uint32_t>{0x0100, 0xFFF0}));
    EXPECT_EQ(bulkSizes(), (std::vector<size_t>{8, 0x20}));
    EXPECT_TRUE(cachedPieces().empty());
}

// Without `flashCh`, each piece goes straight to the probe and nothing is held.
TEST_F(FlashAlgorithmTest, cacheOffWritesEachPieceAtOnce) {
    const std::vector<uint8_t> bytes(4, 0x77);
    telvoraCachedWrite(0x0040, bytes.data(), 4, nullptr, 4);
    EXPECT_EQ(streamAddresses(), std::vector<uint32_t>{0x0040});
    EXPECT_TRUE(cachedPieces().empty());
}

}  // namespace
}  // namespace telvora::testing
