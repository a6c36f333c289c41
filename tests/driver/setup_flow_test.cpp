// The host's ways into the setup dialogs: DllUv3Cap codes 1 and 110, and
// the "Target Settings" menu entry of a running session with its reconnect.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/link/link.h"
#include "driver/session/memory.h"
#include "driver/session/session.h"
#include "driver/session/state.h"
#include "driver_host_fixture.h"
#include "emulator/probe.h"
#include "tests/platform/temp_dir.h"

namespace telvora {
namespace {

namespace ui = platform::ui;
using testing::RecordingHost;

class SetupFlowTest : public testing::DriverStateFixture {
  protected:
    void TearDown() override {
        // Unplugged before the base fixture tears down, while the probe still exists.
        if (probe) probe->unplug();
        probe.reset();
        DriverStateFixture::TearDown();
    }
    void plugAndStart(const char* options = "") {
        // Plugs a fresh emulated probe on the fixture's clock, hands the options to the host and
        // starts a session; AG_Init returns 0 on success.
        probe = emulator::EmulatedProbe::create({}, clock);
        ASSERT_NE(probe, nullptr);
        probe->setLogger([this](const std::string& line) {
            // Log lines starting with "-> 14" are counted as resets; rfind at position 0 tests
            // only the prefix.
            if (line.rfind("-> 14", 0) == 0) ++resets;
        });
        probe->plug();
        host.setOptions(options);
        host.handOver();
        ASSERT_EQ(AG_Init(AG_INIT_START, nullptr), 0u);
    }
    // The host picks "Target Settings" from the driver's menu.
    void targetSettings(std::vector<std::string> dialogLines) {
        // The lines are queued before the handler opens the dialog.
        dialogs.expect(std::move(dialogLines));
        AgdiMenuEntry* menu = nullptr;
        // The driver returns its menu through the pointer, and its first entry must be Target
        // Settings.
        AG_Init(AG_INIT_MENU, &menu);
        ASSERT_NE(menu, nullptr);
        ASSERT_STREQ(menu[0].label, "Target Settings");
        menu[0].handler(&menu[0]);
        // The message is built only when the check fails, so errors()[0] is read only when an
        // error exists.
        EXPECT_TRUE(dialogs.errors().empty()) << dialogs.errors()[0];
    }
    static bool sameSettings(const Settings& a) {
        // A byte-wise compare of the whole struct, padding included.
        return std::memcmp(&a, &settings(), sizeof a) == 0;
    }

    RecordingHost host;
    std::shared_ptr<emulator::EmulatedProbe> probe;
    // Reset count taken from the probe log; each connect adds to it.
    int resets = 0;
};

// The project lives in a folder of its own, where OK writes quilloconf.ini.
struct SetupRecord {
    explicit SetupRecord(const char* options) {
        // The buffer is filled with 'Z' first so the tests can see where the driver stopped
        // writing.
        std::memset(buffer, 'Z', sizeof buffer);
        std::snprintf(buffer, sizeof buffer, "%s", options);
        record.updaterPath = "/opt/quillo/libtelvora.so";
        record.options = buffer;
        record.projectFile = projectFile.c_str();
    }
    char buffer[AG_OPTIONS_SIZE];
    platformtest::TempDir folder;
    // Declared after folder, so folder exists when this path is built.
    std::string projectFile = folder / "demo.uvproj";
    // Value-initialized, so the fields the driver must leave alone start zeroed for comparison.
    AgdiSetupRecord record{};
};

TEST_F(SetupFlowTest, targetSetupWritesTheOptionStringBackOnlyOnOk) {
    SetupRecord r("-R4 -U1 -H0");
    // 5146 sets the clock, 5144 flips -H, and OK writes the options back.
    dialogs.expect({"5146 = 12", "5144 click", "ok"});
    EXPECT_EQ(DllUv3Cap(AG_CAP_SETUP, &r.record), 1u);
    EXPECT_NE(std::strstr(r.buffer, "-R12.000 "), nullptr) << r.buffer;
    // -U1 becomes -U3 because RAM was chosen at opening.
    EXPECT_NE(std::strstr(r.buffer, "-U3, "), nullptr) << "RAM chosen at opening: " << r.buffer;
    EXPECT_NE(std::strstr(r.buffer, "-H1 "), nullptr) << r.buffer;
    EXPECT_STREQ(settings().updaterPath, "/opt/quillo/libtelvora.so");
    EXPECT_EQ(projectFolder(), r.folder.path() + "/");
    // OK also writes the ini file into the project file's folder.
    EXPECT_TRUE(std::ifstream(r.folder / "quilloconf.ini").good());

    const std::string before = r.buffer;
    dialogs.expect({"5146 = 20", "cancel"});
    // Cancel returns 0 and leaves the buffer unchanged byte for byte.
    EXPECT_EQ(DllUv3Cap(AG_CAP_SETUP, &r.record), 0u);
    EXPECT_EQ(r.buffer, before);

    // The record's fields besides the path, the buffer and the project file
    // are the host's: the new text, ended, is all that is written.
    SetupRecord full("");
    dialogs.expect({"ok"});
    EXPECT_EQ(DllUv3Cap(AG_CAP_SETUP, &full.record), 1u);
    const size_t length = std::strlen(full.buffer);
    EXPECT_GT(length, 100u);
    // The byte after the terminator is still 'Z', so only the text and its terminator were
    // written.
    EXPECT_EQ(full.buffer[length + 1], 'Z');
    EXPECT_EQ(full.buffer[sizeof full.buffer - 1], 'Z');
    const AgdiSetupRecord untouched{};
    EXPECT_EQ(std::memcmp(full.record.reserved8, untouched.reserved8, sizeof untouched.reserved8),
              0);
}

TEST_F(SetupFlowTest, flashSetupWarnsWhenNoDownloadFunctionIsLeft) {
    SetupRecord r("-O1552");  // program, verify, chip erase
    // Unchecking program, verify and chip erase from -O1552 leaves -O0, and OK then shows a
    // warning.
    dialogs.expect({"5172 click", "5173 click", "5174 click", "ok"});
    EXPECT_EQ(DllUv3Cap(AG_CAP_FLASH_SETUP, &r.record), 1u);
    EXPECT_NE(std::strstr(r.buffer, "-O0 "), nullptr) << r.buffer;
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text, "Nothing to do. All Download Functions are now disabled.");
    EXPECT_EQ(boxes.asked()[0].caption, "Flash Download Warning");
    EXPECT_EQ(boxes.asked()[0].icon, ui::Icon::Warning);

    // 5177 followed by Cancel gives no write-back and no warning.
    dialogs.expect({"5177 click", "cancel"});
    EXPECT_EQ(DllUv3Cap(AG_CAP_FLASH_SETUP, &r.record), 0u);
    EXPECT_EQ(boxes.asked().size(), 1u) << "no warning after Cancel";

    dialogs.expect({"5177 click", "ok"});
    EXPECT_EQ(DllUv3Cap(AG_CAP_FLASH_SETUP, &r.record), 1u);
    // Blank check alone (0x4000) counts as a download function, so no warning appears.
    EXPECT_NE(std::strstr(r.buffer, "-O16384 "), nullptr) << r.buffer;
    EXPECT_EQ(boxes.asked().size(), 1u) << "blank check is a download function";
}

TEST_F(SetupFlowTest, targetSettingsKeepsTheOldValuesUnlessTheChangeIsConfirmed) {
    plugAndStart("-U1");
    const Settings started = settings();
    const int resetsAtStart = resets;

    // Cancelled dialog: even the RAM choice made at opening is undone.
    targetSettings({"5144 click", "cancel"});
    // The settings match those at the start, byte for byte.
    EXPECT_TRUE(sameSettings(started));
    EXPECT_TRUE(boxes.asked().empty());

    // The question answered with Cancel.
    boxes.push(ui::kIdCancel);
    targetSettings({"5144 click", "ok"});
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text, "Configuration has been changed, take new values ?");
    EXPECT_EQ(boxes.asked()[0].caption, "Target Monitor Notification");
    EXPECT_EQ(boxes.asked()[0].buttons, ui::Buttons::OkCancel);
    EXPECT_TRUE(sameSettings(started));
    // Answering Cancel keeps the old values; there is no reconnect and the host is not asked to
    // stop.
    EXPECT_EQ(resets, resetsAtStart) << "no reconnect";
    EXPECT_EQ(host.stopRequests, 0);
}

TEST_F(SetupFlowTest, targetSettingsWithNothingChangedAsksNothing) {
    plugAndStart();
    const int resetsAtStart = resets;
    // The two clicks put hotAttach back, so there is no change to confirm.
    targetSettings({"5144 click", "5144 click", "ok"});
    EXPECT_TRUE(boxes.asked().empty());
    EXPECT_EQ(resets, resetsAtStart);
}

TEST_F(SetupFlowTest, confirmedChangeReconnectsAndTakesOverDownloadAndUpload) {
    plugAndStart("-L1 -U5");
    ASSERT_EQ(session().sessionUpload, 5);
    const int resetsAtStart = resets;
    boxes.push(ui::kIdOk);
    // 5138 flips -L1 and 5140 chooses RAM; the queued OK takes the new values and reconnects.
    targetSettings({"5138 click", "5140 click", "ok"});
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_TRUE(usbIo().isOpen());
    // The connect's own reset and the reset sequence, as at the start.
    EXPECT_EQ(resets, 2 * resetsAtStart);
    EXPECT_EQ(session().sessionDownload, 0);
    EXPECT_EQ(session().sessionUpload, 0x03) << "the low two bits of the new -U";
    EXPECT_EQ(host.stopRequests, 0);
}

TEST_F(SetupFlowTest, failedReconnectEndsTheSessionThroughTheHost) {
    plugAndStart();
    // With the probe gone, the reconnect fails.
    probe->unplug();
    boxes.push(ui::kIdOk);
    targetSettings({"5144 click", "ok"});
    EXPECT_FALSE(usbIo().isOpen());
    EXPECT_FALSE(memoryMapsCreated());
    // The host is asked exactly once to stop the session.
    EXPECT_EQ(host.stopRequests, 1);
    EXPECT_EQ(settings().hotAttach, 1) << "the new values stay";
}

}  // namespace
}  // namespace telvora
