// The update flow against emulated probes on the virtual clock: which image
// goes out when, the progress steps, the result boxes, and what the probe
// holds afterwards.

#include "updater/update.h"

#include <gtest/gtest.h>

#include <cstring>

#include "emulator/firmware_image.h"
#include "tests/updater/probe_tap.h"
#include "updater/firmware_images.h"

namespace {

using namespace vendrik;
using updater_test::ProbeTap;
namespace usb = platform::usb;

// First byte of the command the tests count as one identification of the probe: an update from a
// probe answering flag 1 shows four of them, and a run that goes straight to the start image shows
// none.
constexpr uint8_t kLinkConfig = 0x01;
// First byte of the flag command; a probe that never answers it sees this byte twice, once for the
// read and once for the clear after the image, and nothing else.
constexpr uint8_t kProbeFlag = 0x2B;

// Keeps every progress value, the repaint count and each box in call order, so a test can check
// the whole sequence a run showed.
class RecordingUi : public UpdateUi {
  public:
    void setProgress(int percent) override { progress.push_back(percent); }
    void repaint() override { ++repaints; }
    int showBox(BoxKind kind, const std::string& text) override {
        boxes.push_back({kind, text});
        // Answers each box with the first answer of its kind's button set, as a user pressing the
        // first button would, so the run never waits.
        return platform::ui::answersFor(kBoxStyles[kind].buttons).front();
    }
    std::vector<int> progress;
    int repaints = 0;
    std::vector<std::pair<BoxKind, std::string>> boxes;
};

class Update : public updater_test::TappedProbes {
  protected:
    // Builds a probe with the given flag, version and kind letter; the kind defaults to 'F'.
    static emulator::ProbeConfig probeWith(uint8_t flag, const char* version, char kind = 'F') {
        emulator::ProbeConfig c;
        c.probeFlag = flag;
        c.firmwareVersion = version;
        c.probeKind = kind;
        return c;
    }
    // One whole update on the fixture's virtual clock, so waits inside it cost no real time; each
    // call runs against whatever probes are plugged at that moment.
    UpdateReport run() { return runUpdate(clock, ui); }

    RecordingUi ui;
};

TEST_F(Update, probeFlagAndVersionChooseTheImage) {
    const struct Case {
        const char* name;
        uint8_t flag;
        const char* version;
        char kind;
        UpdateResult result;
        const char* box;
        size_t identifications;
        const char* versionAfter;
    } cases[] = {
        {"sameVersionOtherLetter", 1, "4.37", 'E', UpdateResult::UpToDate, kTextNoUpdate, 4,
         "4.37"},
        {"olderVersion", 1, "4.02", 'F', UpdateResult::Updated, kTextSucceeded, 4, "4.37"},
        {"brokenFirmwareFlag", 2, "4.02", 'F', UpdateResult::Updated, kTextSucceeded, 0, "4.00"},
    };
    // SetUp runs again for each case to empty the registry, so only this case's probe is plugged,
    // and the UI is replaced so its single box is this case's.
    for (const Case& c : cases) {
        SetUp();
        ui = RecordingUi();
        auto tap = plug(probeWith(c.flag, c.version, c.kind));
        const UpdateReport report = run();
        EXPECT_EQ(report.result, c.result) << c.name << ": " << report.reason;
        ASSERT_EQ(ui.boxes.size(), 1u) << c.name;
        EXPECT_EQ(ui.boxes[0].first, kBoxInformation) << c.name;
        EXPECT_EQ(ui.boxes[0].second, c.box) << c.name;
        EXPECT_EQ(tap->commandCount(kLinkConfig), c.identifications) << c.name;
        EXPECT_EQ(tap->probe().firmwareVersion(), c.versionAfter) << c.name;
        // Only an updating run sends bulk data, and an image goes as twelve writes; the
        // broken-flag case is an update to "4.00" without identification, not to "4.37".
        const bool imageSent = c.result == UpdateResult::Updated;
        EXPECT_EQ(tap->bulkSizes.size(), imageSent ? 12u : 0u) << c.name;
    }
}

TEST_F(Update, imageGoesInTwelveWritesWithTheBarInSteps) {
    auto tap = plug(probeWith(1, "4.02"));
    ASSERT_EQ(run().result, UpdateResult::Updated);
    // Twelve writes of 1024 bytes make up the 12288 bytes of an image.
    EXPECT_EQ(tap->bulkSizes, std::vector<size_t>(12, 1024));
    // Each step is 100 * n / 12 truncated: n = 1 gives 8, n = 5 gives 41 (from 41.67), n = 11
    // gives 91; after the twelfth write's 100 the bar is set to 100 once more.
    EXPECT_EQ(ui.progress, (std::vector<int>{8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 100, 100}));
    EXPECT_EQ(ui.repaints, 1);
    // The new version stays with the probe: the next run finds nothing to do.
    ui = RecordingUi();
    // The same tap stays plugged, so the second run meets the probe at 4.37 and sends nothing.
    EXPECT_EQ(run().result, UpdateResult::UpToDate);
    EXPECT_EQ(tap->bulkSizes.size(), 12u) << "no second image";
}

TEST_F(Update, probeThatDoesNotAnswerTheFlagGetsTheStartImageAtOnce) {
    emulator::ProbeConfig config = probeWith(1, "4.02");
    config.faults.noFlagAnswer = true;
    auto tap = plug(config);
    // These are ticks of the virtual clock, so the test sees the flag read's one-second wait
    // without waiting it.
    const uint32_t before = clock.tickCount();
    EXPECT_EQ(run().result, UpdateResult::Updated);
    EXPECT_EQ(tap->commands, (std::vector<uint8_t>{kProbeFlag, kProbeFlag}))
        << "flag read, image, flag clear: no identification";
    EXPECT_EQ(tap->bulkSizes.size(), 12u);
    // "4.00" is what the start image installs; only a run with identification leads to the release
    // image's 4.37.
    EXPECT_EQ(tap->probe().firmwareVersion(), "4.00");
    EXPECT_GE(clock.tickCount() - before, 1000u) << "the flag read waited its full second";
}

TEST_F(Update, twoProbesFailAfterBothWereOpenedAndIdentified) {
    auto first = plug(probeWith(1, "4.02"));
    auto second = plug(probeWith(1, "3.33"));
    const UpdateReport report = run();
    EXPECT_EQ(report.result, UpdateResult::CommunicationError);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].first, kBoxError);
    EXPECT_EQ(ui.boxes[0].second, "TARN programming failed. Communication error");
    ASSERT_EQ(report.probes.size(), 2u);
    EXPECT_TRUE(report.probes[0].isConnected && report.probes[1].isConnected);
    EXPECT_FALSE(report.probes[0].isUsed || report.probes[1].isUsed);
    EXPECT_EQ(report.probes[0].firmwareVer, "4.02");
    EXPECT_EQ(report.probes[1].firmwareVer, "3.33");
    for (auto* tap : {first.get(), second.get()}) {
        // Each probe is identified twice even though the run ends in an error, and neither gets
        // any bulk data.
        EXPECT_EQ(tap->commandCount(kLinkConfig), 2u);
        EXPECT_TRUE(tap->bulkSizes.empty());
    }
}

TEST_F(Update, probeHeldByAnotherProgramIsMarkedUsedAndLeftAlone) {
    auto free = plug(probeWith(1, "4.02"));
    emulator::ProbeConfig held = probeWith(1, "4.02");
    held.faults.heldByOther = true;
    auto busy = plug(held);
    const UpdateReport report = run();
    EXPECT_EQ(report.result, UpdateResult::CommunicationError);
    ASSERT_EQ(report.probes.size(), 2u);
    // The free probe is not marked used; the held one is listed as connected and used with an
    // empty version, since it was never asked.
    EXPECT_FALSE(report.probes[0].isUsed);
    EXPECT_TRUE(report.probes[1].isConnected);
    EXPECT_TRUE(report.probes[1].isUsed);
    EXPECT_EQ(report.probes[1].firmwareVer, "");
    EXPECT_TRUE(busy->commands.empty()) << "a probe in use is not talked to";
}

TEST_F(Update, noProbeSaysSoInTheBoxWithWhereItLooked) {
    const UpdateReport report = run();
    EXPECT_EQ(report.result, UpdateResult::NoProbe);
    ASSERT_EQ(ui.boxes.size(), 1u);
    // rfind at position 0 tests only that the text begins with kTextNoProbe; what follows names
    // the places searched.
    EXPECT_EQ(ui.boxes[0].second.rfind(kTextNoProbe, 0), 0u) << ui.boxes[0].second;
    EXPECT_NE(ui.boxes[0].second.find("\nLooked in the "), std::string::npos) << ui.boxes[0].second;
}

// A probe that answered the first pass and then goes silent has gone away:
// no image is sent as if it never answered, and nothing counts as installed.
TEST_F(Update, probeSilentAfterItsFirstAnswersIsACommunicationError) {
    // loseLinkAfter is the number of packets the probe answers before falling silent; 5 and 9 put
    // the silence at the two flag reads named in each case.
    const struct {
        int32_t packetsAnswered;
        const char* silentAt;
    } cases[] = {
        {5, "the second pass's flag read"},
        {9, "the flag read before the release image"},
    };
    for (const auto& c : cases) {
        SetUp();
        ui = RecordingUi();
        emulator::ProbeConfig config = probeWith(1, "4.02");
        config.faults.loseLinkAfter = c.packetsAnswered;
        auto tap = plug(config);
        const UpdateReport report = run();
        EXPECT_EQ(report.result, UpdateResult::CommunicationError) << c.silentAt;
        EXPECT_NE(report.reason.find("stopped answering"), std::string::npos) << report.reason;
        ASSERT_EQ(ui.boxes.size(), 1u) << c.silentAt;
        EXPECT_EQ(ui.boxes[0].second, kTextFailed) << c.silentAt;
        EXPECT_TRUE(tap->bulkSizes.empty()) << c.silentAt;
        // The probe keeps 4.02, so the failed run installed nothing.
        EXPECT_EQ(tap->probe().firmwareVersion(), "4.02") << c.silentAt;
    }
}

TEST_F(Update, linkLostInTheImageFailsAndTheProbeKeepsItsFirmware) {
    auto tap = plug(probeWith(1, "4.02"));
    // Five bulk writes get through and the sixth returns false; bulkSizes then holds six sizes,
    // the failed one included.
    tap->cableCutAfterBulk = 5;
    const UpdateReport report = run();
    EXPECT_EQ(report.result, UpdateResult::CommunicationError);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].first, kBoxError);
    EXPECT_EQ(ui.boxes[0].second, kTextFailed);
    // 100 * 5 / 12 truncates to 41, the step of the fifth write.
    EXPECT_EQ(ui.progress.back(), 41) << "five pieces went out";
    EXPECT_EQ(tap->probe().firmwareVersion(), "4.02");

    // Plugged back, the next update starts the image afresh and installs it.
    tap->cableCutAfterBulk = -1;
    ui = RecordingUi();
    EXPECT_EQ(run().result, UpdateResult::Updated);
    EXPECT_EQ(tap->probe().firmwareVersion(), "4.37");
}

TEST(FirmwareImages, bothAreOursInTheProbesFormat) {
    for (const FirmwareImageRecord* image : {&kStartImage, &kReleaseImage}) {
        // Both images load at 0x0C00 and are 12288 bytes long, twelve bulk writes of 1024.
        EXPECT_EQ(image->loadAddress, 0x0C00);
        EXPECT_EQ(image->length, 12288);
        EXPECT_TRUE(emulator::firmwareImageVersion(image->bytes, image->length));
    }
    EXPECT_STREQ(kReleaseVersion, "KVN 4.37F");
    // The release image begins with the nine characters of its version text.
    EXPECT_EQ(std::memcmp(kReleaseImage.bytes, kReleaseVersion, 9), 0);
    // The start and release images differ somewhere in their 12288 bytes.
    EXPECT_NE(std::memcmp(kStartImage.bytes, kReleaseImage.bytes, 12288), 0);
}

}  // namespace
