// The window and its worker thread, the single-instance section and the
// updater's USB object.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/ui/message_box.h"
#include "tests/updater/probe_tap.h"
#include "updater/main_form.h"
#include "updater/single_instance.h"
#include "updater/usb_io.h"

namespace {

using namespace vendrik;
using updater_test::ProbeTap;
namespace usb = platform::usb;
namespace ui = platform::ui;

using Window = updater_test::TappedProbes;

// The update runs on the form's worker thread while this test thread pumps the form's messages one
// by one with handleNextMessage, so the window side advances only between calls.
TEST_F(Window, loadRunsTheUpdateOnItsWorkerAndAsksForTheBoxBySentMessage) {
    emulator::ProbeConfig config;
    config.firmwareVersion = "4.02";
    auto tap = plug(config);
    ui::ScriptedResponder answers;
    ui::ResponderScope scope(answers);
    TMainForm form(clock);
    form.create();
    EXPECT_EQ(form.caption(), "TARN firmware update v1.16");
    EXPECT_EQ(form.text(kLoadButton), "Load");
    EXPECT_EQ(form.text(kButton2), "Close");

    ASSERT_TRUE(form.userClick(kLoadButton));
    EXPECT_TRUE(form.updateRunning());
    EXPECT_EQ(form.text(kLabel1), "Firmware update. Please wait...");
    EXPECT_FALSE(form.enabled(kLoadButton));
    // While an update runs the Load button is disabled and a second click is refused.
    EXPECT_FALSE(form.userClick(kLoadButton)) << "one update at a time";

    std::vector<uint32_t> handled;
    std::vector<int> bar;
    while (form.updateRunning()) {
        handled.push_back(form.handleNextMessage());
        // The bar's position is read right after each progress message, giving the values the
        // worker sent, in order.
        if (handled.back() == kMsgSetProgress) bar.push_back(form.position(kProgressBar));
        if (handled.back() == kMsgShowBox) {
            // The box is asked for by sent message, so the worker is blocked on it and still
            // counts as running.
            EXPECT_TRUE(form.updateRunning()) << "the worker waits for the answer";
        }
    }
    EXPECT_EQ(std::count(handled.begin(), handled.end(), 0x040Bu), 1);
    // The update-ended message is the last one handled; after it updateRunning is false.
    EXPECT_EQ(handled.back(), kMsgUpdateEnded);
    EXPECT_EQ(bar.front(), 8);
    EXPECT_EQ(bar.back(), 100);
    // The scripted responder recorded the single box the worker asked for.
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].text, kTextSucceeded);
    EXPECT_EQ(answers.asked()[0].caption, "Firmware update");
    EXPECT_EQ(answers.asked()[0].icon, ui::Icon::Information);
    EXPECT_TRUE(form.enabled(kLoadButton));
    // After the end the label is cleared and Load is enabled again.
    EXPECT_EQ(form.text(kLabel1), "");
    ASSERT_TRUE(form.lastReport());
    EXPECT_EQ(form.lastReport()->result, UpdateResult::Updated);
    EXPECT_EQ(tap->probe().firmwareVersion(), "4.37");

    EXPECT_TRUE(form.userClick(kButton2));
    EXPECT_TRUE(form.ended());
    form.destroy();
}

TEST_F(Window, closeDuringAnUpdateWaitsForItsEnd) {
    ui::ScriptedResponder answers;
    ui::ResponderScope scope(answers);
    TMainForm form(clock);
    form.create();
    form.userClick(kLoadButton);
    form.userClick(kButton2);
    // With no probe plugged the update still runs; the close is kept pending until the worker
    // ends, and pumping its messages then ends the form.
    EXPECT_FALSE(form.ended()) << "the probe is not left half written";
    EXPECT_TRUE(form.closePending());
    while (form.updateRunning()) form.handleNextMessage();
    EXPECT_TRUE(form.ended());
    EXPECT_EQ(form.lastReport()->result, UpdateResult::NoProbe);
    EXPECT_EQ(answers.asked().at(0).text.rfind(kTextNoProbe, 0), 0u) << answers.asked().at(0).text;
    EXPECT_EQ(answers.asked().at(0).icon, ui::Icon::Error);
    form.destroy();
}

TEST(SingleInstanceSection, secondInstanceFindsTheFirstUntilItHasEnded) {
    const std::string path = "C:\\Tarn\\vendrik-" + std::to_string(getpid()) + ".exe";
    // sectionName drops the backslashes of the path: "C:\Tarn\vendrik-N.exe" becomes
    // "C:Tarnvendrik-N.exe"; the process id in the path keeps parallel test runs apart.
    EXPECT_EQ(SingleInstance::sectionName(path),
              "C:Tarnvendrik-" + std::to_string(getpid()) + ".exe");
    SingleInstance first, second, third;
    ASSERT_EQ(first.start(path, 0x1234), SingleInstance::Start::First) << first.error();
    EXPECT_EQ(second.start(path, 0x5678), SingleInstance::Start::AlreadyRunning);
    // The second start learns the window value the first one registered.
    EXPECT_EQ(second.runningWindow(), 0x1234u);
    EXPECT_TRUE(first.finish());
    // After finish, a new start owns the section again.
    EXPECT_EQ(third.start(path, 0x9ABC), SingleInstance::Start::First);
}

TEST_F(Window, usbObjectFindsProbesOnlyAndAnswersItsControls) {
    // A USB device that is not a probe; it accepts every write and never has a packet.
    struct Other : usb::UsbDevice {
        std::string name;
        std::optional<std::string> friendly;
        std::string description() const override { return name; }
        std::optional<std::string> friendlyName() const override { return friendly; }
        bool packetWritten(int, const uint8_t*, size_t) override { return true; }
        bool nextPacket(int, std::vector<uint8_t>&) override { return false; }
    };
    auto mouse = std::make_shared<Other>();
    mouse->name = "USB mouse";
    auto named = std::make_shared<Other>();
    named->name = "Tarnprobe with a friendly name";
    named->friendly = "My probe";
    usb::DeviceRegistry::instance().plug(mouse);
    usb::DeviceRegistry::instance().plug(named);
    plug(emulator::ProbeConfig{});

    DeviceList list = TUsbIo::CreateDeviceList(usb::kUsbioInterfaceClass);
    std::vector<uint32_t> probes;
    TUsbIo::MakeDeviceList(list.get(), probes);
    // The mouse and the device whose description mentions a probe are both left out; only the
    // emulated probe, plugged third, is listed, as 2.
    EXPECT_EQ(probes, std::vector<uint32_t>{2});

    TUsbIo io(clock);
    EXPECT_EQ(io.GetDevicePathName(), nullptr);
    ASSERT_TRUE(io.Open(probes[0], list.get(), usb::kUsbioInterfaceClass));
    EXPECT_NE(io.GetDevicePathName(), nullptr);
    // A second Open on the same object fails while it is open.
    EXPECT_FALSE(io.Open(probes[0], list.get(), usb::kUsbioInterfaceClass)) << "already open";
    EXPECT_FALSE(io.isUsed());
    std::string version = "v";
    EXPECT_TRUE(io.getDriverVersion(version));
    EXPECT_EQ(version, "v2.41");
    // 9 and "v" are overwritten, which shows the calls wrote their answers.
    uint8_t state = 9;
    EXPECT_EQ(io.SetDevicePowerState(3), 0u);
    EXPECT_EQ(io.GetDevicePowerState(state), 0u);
    EXPECT_EQ(state, 3);
    const uint8_t flagRead[] = {0x2B, 0x00, 0x0C, 0x00, 1};
    EXPECT_EQ(io.Ep2Send(flagRead, sizeof flagRead), sizeof flagRead);
    uint8_t reply[4096];
    // The probe answers the flag read with one byte; a second receive finds nothing queued and
    // returns 0.
    EXPECT_EQ(io.Ep1Receive(reply, sizeof reply), 1u);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(io.Ep1Receive(reply, sizeof reply), 0u) << "nothing more came";

    io.Realease();
    // After Realease the path name stays but sends return 0 until the device is opened again;
    // Close clears the path.
    EXPECT_NE(io.GetDevicePathName(), nullptr) << "a release keeps the detail record";
    EXPECT_EQ(io.Ep2Send(flagRead, sizeof flagRead), 0u);
    ASSERT_TRUE(io.Open(probes[0], list.get(), usb::kUsbioInterfaceClass));
    io.Close();
    EXPECT_EQ(io.GetDevicePathName(), nullptr);
}

}  // namespace
