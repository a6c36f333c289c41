// The flash download flow of AG_Init 0x0313 and 0x0314: which steps run for
// which -O bits, their texts and results, against the scripted probe.

#include "driver/flash/algorithm.h"
#include "driver/flash/download.h"
#include "platform/ui/message_box.h"
#include "tests/driver/flash_fixture.h"

namespace telvora::testing {
namespace {

using download_bit::kBlankCheck;
using download_bit::kChipErase;
using download_bit::kProgram;
using download_bit::kSectorErase;
using download_bit::kVerify;

// Substring test used for the output checks.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Drives the prepare and run steps of a download through `AG_Init`, using the loaded segments.
class FlashDownloadTest : public FlashProbeTest {
  protected:
    // Both AG_Init steps with the given -O bits; the run's result.
    uint32_t download(int32_t bits) {
        // The step bits are always combined with value 2 in the download flags.
        settings().downloadFlags = 2 | bits;
        // The prepare result is kept so that tests can assert it apart from the run's result.
        prepared = AG_Init(AG_INIT_FLASH_PREPARE, nullptr);
        return AG_Init(AG_INIT_FLASH_RUN, nullptr);
    }
    // The program already sits in the probe's code memory.
    void placeSegmentsInProbe() {
        // Copies each segment to its own start in the probe's code memory, so that a verify-only
        // run finds matching bytes.
        for (const AgdiSegment& s : segments)
            std::copy(s.data, s.data + s.length, probe->code.begin() + s.start);
    }
    uint32_t prepared = 0;
};

// The segments hold 0x100 + 0x2C = 300 bytes and end at 0x01AC, inside one sector. Each row lists
// the progress labels in order, the texts that must appear and the texts that must not.
TEST_F(FlashDownloadTest, stepsFollowTheDownloadBits) {
    struct Case {
        const char* name;
        int32_t bits;
        bool inProbe;  // the program is already there
        std::vector<std::string> labels;
        std::vector<std::string> texts;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"program and verify",
         kProgram | kVerify,
         false,
         {"Loading...", "Verifying..."},
         {"Flash Write Done: 300 bytes programmed.\n", "Flash Verify Done: 300 bytes verified.\n"},
         {}},
        {"only verify",
         kVerify,
         true,
         {"Verifying..."},
         {"Flash Verify Done: 300 bytes verified.\n"},
         {"Flash Write Done"}},
        {"only program",
         kProgram,
         false,
         {"Loading..."},
         {"Flash Write Done: 300 bytes programmed.\n"},
         {"Verify"}},
        {"everything",
         kSectorErase | kBlankCheck | kProgram | kVerify,
         false,
         {"Erase Flash Sectors...", "Check Blank...", "Loading...", "Verifying..."},
         {"Sector Erase Done: 1 sectors erased.\n", "Check Blank Done: 0 error(s).",
          "Flash Write Done: 300 bytes programmed.\n", "Flash Verify Done: 300 bytes verified.\n"},
         {"Error"}},
        {"nothing", 0, false, {}, {}, {"Done"}},
    };
    for (const Case& c : cases) {
        restartProbe();
        loadSegments({{0x0000, 0x100}, {0x0180, 0x2C}});
        if (c.inProbe) placeSegmentsInProbe();
        const uint64_t before = clock.nowMs();
        EXPECT_EQ(download(c.bits), 0u) << c.name << "\n" << output;
        EXPECT_EQ(prepared, 0u) << c.name;
        EXPECT_EQ(progressLabels, c.labels) << c.name;
        for (const std::string& t : c.texts)
            EXPECT_TRUE(has(output, t)) << c.name << "\n" << output;
        for (const std::string& t : c.absent)
            EXPECT_FALSE(has(output, t)) << c.name << "\n" << output;
        // Only the program and sector-erase steps send bulk data; verify and blank check only
        // read.
        EXPECT_EQ(probe->bulkBytes() > 0, (c.bits & (kProgram | kSectorErase)) != 0) << c.name;
        EXPECT_FALSE(session().flashMode) << c.name;
        // Every run waits at least `kProgramPauseMs`, even one with no steps.
        EXPECT_GE(clock.nowMs() - before, kProgramPauseMs) << c.name;
        // After a program or verify step, the probe's code matches the segments; rows with neither
        // step are exempt.
        for (const AgdiSegment& s : segments)
            EXPECT_TRUE(std::equal(s.data, s.data + s.length, probe->code.begin() + s.start) ||
                        (c.bits & (kProgram | kVerify)) == 0)
                << c.name;
    }
}

// Register 0x92 starts at 0x03. Bit 0x04 is set and then the old value restored twice, once around
// the erase and once around the programming. Verify gets no guard write.
TEST_F(FlashDownloadTest, guardSurroundsEraseAndProgrammingOnly) {
    probe->sfr[0x92 - 0x80] = 0x03;
    loadSegments({{0x0000, 0x40}});
    ASSERT_EQ(download(kChipErase | kProgram | kVerify), 0u) << output;
    EXPECT_EQ(sfrWrites(0x92), (std::vector<uint8_t>{0x07, 0x03, 0x07, 0x03}));
}

// The prepare step alone runs both erases. 0x300 bytes take two sector erases, and the chip erase
// follows them.
TEST_F(FlashDownloadTest, bothEraseBitsRunSectorEraseFirst) {
    loadSegments({{0x0000, 0x300}});
    settings().downloadFlags = 2 | kSectorErase | kChipErase;
    EXPECT_EQ(AG_Init(AG_INIT_FLASH_PREPARE, nullptr), 0u);
    EXPECT_EQ(sfrWrites(0x9A), (std::vector<uint8_t>{kSectorCmd, kSectorCmd, kChipCmd}));
    EXPECT_TRUE(session().flashMode) << "set by the preparation until the run ends";
}

// Prepare returns 1 and names the failed kind. The chip erase is skipped, and the guard register's
// last write is 0x00.
TEST_F(FlashDownloadTest, failedEraseIsReportedByKind) {
    settings().flashSes = 0;  // the sector erase refuses
    loadSegments({{0x0000, 0x10}});
    settings().downloadFlags = 2 | kSectorErase | kChipErase;
    EXPECT_EQ(AG_Init(AG_INIT_FLASH_PREPARE, nullptr), 1u);
    EXPECT_TRUE(has(output, "Sector Erase failed.")) << output;
    EXPECT_TRUE(sfrWrites(0x9A).empty()) << "the chip erase does not run after a failure";
    EXPECT_EQ(sfrWrites(0x92).back(), 0x00) << "the guard is released";
}

// A mismatch at 0x0405 in the second segment makes the run return 1 and print the address. The
// verify summary is not printed, and flash mode is still left.
TEST_F(FlashDownloadTest, verifyFailureNamesTheAddressAndSkipsTheReport) {
    loadSegments({{0x0000, 0x20}, {0x0400, 0x20}});
    placeSegmentsInProbe();
    probe->code[0x0405] ^= 0x01;
    EXPECT_EQ(download(kVerify), 1u);
    EXPECT_TRUE(has(output, "*** Error: Flash Verify Failed at 0x000405\n")) << output;
    EXPECT_FALSE(has(output, "Flash Verify Done")) << output;
    EXPECT_FALSE(session().flashMode);
}

// Firmware 3.04 reads the code and compares it in the driver. No at 0x0030 ends the run with the
// tagged address 0xFF000030. The check's summary and the end of its progress bar still happen, but
// no byte is programmed.
TEST_F(FlashDownloadTest, noAtABlankCheckFailureProgramsNothing) {
    loadSegments({{0x0000, 0x80}});
    probe->code[0x0030] = 0x99;
    ipCaps().probeFirmware = 3.04f;
    platform::ui::ScriptedResponder answers({platform::ui::kIdNo});
    platform::ui::ResponderScope scope(answers);
    EXPECT_EQ(download(kBlankCheck | kProgram | kVerify), 0xFF000030u);
    EXPECT_EQ(probe->bulkBytes(), 0u);
    EXPECT_TRUE(has(output, "Flash Check Blank failed at 000030")) << output;
    EXPECT_TRUE(has(output, "Check Blank Done: 1 error(s).")) << output;
    EXPECT_FALSE(has(output, "Loading")) << output;
    EXPECT_EQ(progressActions.back(), AG_PROGRESS_END) << "the check's bar is ended";
}

// A first segment of length 0 ends the segment walk at once. Both steps then report 0 bytes and
// send no stream address.
TEST_F(FlashDownloadTest, emptySegmentListReportsZeroBytes) {
    segments = {{0x0000, 0, nullptr, 100}};
    EXPECT_EQ(download(kProgram | kVerify), 0u);
    EXPECT_TRUE(has(output, "Flash Write Done: 0 bytes programmed.\n")) << output;
    EXPECT_TRUE(has(output, "Flash Verify Done: 0 bytes verified.\n")) << output;
    EXPECT_TRUE(probe->commands(cmd::kStreamAddress).empty());
}

// The gap from 0x0100 to 0x0140 is 0x40, which is within the 127-byte limit, so the first two
// segments are written as one run from 0x0000. 0x1000 starts its own run. 0x100 + 0x40 + 0x10 =
// 336 bytes are verified.
TEST_F(FlashDownloadTest, cachedProgrammingWritesMergedRuns) {
    settings().flashCh = 1;
    loadSegments({{0x0000, 0x100}, {0x0140, 0x40}, {0x1000, 0x10}});
    EXPECT_EQ(download(kProgram | kVerify), 0u) << output;
    EXPECT_EQ(streamAddresses(), (std::vector<uint32_t>{0x0000, 0x1000}));
    EXPECT_TRUE(has(output, "Flash Verify Done: 336 bytes verified.\n")) << output;
}

}  // namespace
}  // namespace telvora::testing
