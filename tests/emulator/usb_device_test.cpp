// The probe as the USB layer sees it: found by its description, pipes
// opened, packets exchanged, the open count, several probes, firmware images.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "emulator/firmware_image.h"
#include "emulator/probe.h"
#include "platform/usb/device.h"
#include "platform/usb/usb.h"

namespace emulator::test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace usb = platform::usb;

// Holds the four handles one opened probe needs: the device itself for control requests, plus the
// three pipes that open fills as in, out and bulk, in that order.
struct Link {
    std::unique_ptr<usb::Handle> device, in, out, bulk;

    // Writes the whole packet on the out pipe, then does one read of up to 4096 bytes on the in
    // pipe. A packet the probe does not answer comes back as an empty vector, which the
    // stream-address check relies on.
    Bytes exchange(const Bytes& packet) {
        size_t written = 0;
        EXPECT_EQ(out->write(packet.data(), packet.size(), &written), usb::kOk);
        uint8_t buffer[4096];
        size_t got = 0;
        EXPECT_EQ(in->read(buffer, sizeof buffer, &got), usb::kOk);
        return Bytes(buffer, buffer + got);
    }
    // Pushes raw bytes on the bulk pipe with no reply read back; the firmware test streams its
    // image through here.
    void sendBulk(const uint8_t* data, size_t n) {
        size_t written = 0;
        EXPECT_EQ(bulk->write(data, n, &written), usb::kOk);
    }
    // Asks the device handle, not a pipe, for the number of open handles, read as a 4-byte count.
    // With only this link open, the tests expect 4: the device plus its three pipes.
    uint32_t openCount() {
        uint32_t count = 0;
        size_t returned = 0;
        EXPECT_EQ(device->ioControl(usb::kIoctlOpenCount, nullptr, 0, &count, 4, &returned),
                  usb::kOk);
        return count;
    }
};

// Interface indices whose description names the probe.
std::vector<uint32_t> findProbes(const usb::DeviceList& list) {
    // An interface is kept only if it enumerates, reports no friendly name, and has a description
    // that contains the probe's name. The result holds list indices, not probe ids.
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (list.enumerateInterface(i) != usb::kOk) continue;
        char text[256];
        // A successful friendly-name lookup means some other device, so that interface is skipped.
        if (list.deviceProperty(i, usb::kPropertyFriendlyName, text, sizeof text)) continue;
        if (!list.deviceProperty(i, usb::kPropertyDeviceDescription, text, sizeof text)) continue;
        if (std::strstr(text, "Tarnprobe")) found.push_back(i);
    }
    return found;
}

// The device is opened on the interface path itself and each pipe on that path plus its suffix.
// The fixture's clock is passed to every handle, so I/O runs on the same virtual time the test
// advances.
Link open(const usb::DeviceList& list, uint32_t index, platform::Clock& clock) {
    std::string path;
    EXPECT_EQ(list.interfaceDetail(index, path), usb::kOk);
    Link link;
    EXPECT_EQ(usb::openPath(path, link.device, &clock), usb::kOk);
    EXPECT_EQ(usb::openPath(path + usb::kPipeSuffix[0], link.in, &clock), usb::kOk);
    EXPECT_EQ(usb::openPath(path + usb::kPipeSuffix[1], link.out, &clock), usb::kOk);
    EXPECT_EQ(usb::openPath(path + usb::kPipeSuffix[2], link.bulk, &clock), usb::kOk);
    return link;
}

// Every probe a test plugs is registered globally. The registry is therefore reset before and
// after each test, so the next test lists only its own probes, and system devices are kept out of
// the listing.
class UsbProbe : public ::testing::Test {
  protected:
    UsbProbe() {
        usb::DeviceRegistry::instance().reset();
        usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    }
    ~UsbProbe() override { usb::DeviceRegistry::instance().reset(); }
    // The probe is built on the fixture's VirtualClock, so clock.sleep is what lets its CPU run.
    std::shared_ptr<EmulatedProbe> plug(ProbeConfig config = {}) {
        auto p = EmulatedProbe::create(config, clock);
        p->plug();
        return p;
    }
    platform::VirtualClock clock;
};

TEST_F(UsbProbe, foundByDescriptionAndAnswersOnItsPipes) {
    auto probe = plug();
    auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    ASSERT_TRUE(list);
    const auto found = findProbes(*list);
    ASSERT_EQ(found.size(), 1u);
    Link link = open(*list, found[0], clock);
    // The reply is compared as text, so the firmware version string comes back with no framing
    // bytes around it.
    const Bytes kvn = link.exchange({0x01, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0});
    EXPECT_EQ(std::string(kvn.begin(), kvn.end()), "KVN 4.02F");
    EXPECT_EQ(link.openCount(), 4u);
    EXPECT_TRUE(link.exchange({0x20, 0, 0x10, 0}).empty()) << "stream address has no reply";
}

// The fault makes the probe count handles that this link did not open, so the count rises above
// the link's own 4.
TEST_F(UsbProbe, heldProbeReportsForeignHandles) {
    ProbeConfig config;
    config.faults.heldByOther = true;
    auto probe = plug(config);
    auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    Link link = open(*list, findProbes(*list).at(0), clock);
    EXPECT_GT(link.openCount(), 4u);
}

// Two probes plugged one after the other are expected as two list entries. The reply from found[1]
// carries 0x02, the second probe's id, so its entry follows the first probe's.
TEST_F(UsbProbe, severalProbesAreListedApart) {
    ProbeConfig second;
    second.probeId = 0x00000002;
    auto a = plug();
    auto b = plug(second);
    auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    const auto found = findProbes(*list);
    ASSERT_EQ(found.size(), 2u);
    Link link = open(*list, found[1], clock);
    EXPECT_EQ(link.exchange({0x24, 23, 0}), (Bytes{23, 0x02}));
}

TEST_F(UsbProbe, runningCpuAdvancesWithVirtualTime) {
    ProbeConfig config;
    config.instructionsPerMs = 10;
    auto probe = plug(config);
    auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    Link link = open(*list, findProbes(*list).at(0), clock);
    link.exchange({0x02});  // erased flash: MOV R7,A everywhere, one byte each
    clock.sleep(200);
    // 10 instructions per ms for 200 ms gives 2000 = 0x07D0, which comes back little-endian in
    // bytes 1 and 2 of the reply.
    EXPECT_EQ(link.exchange({0x03}), (Bytes{0, 0xD0, 0x07, 0}));  // 2000 instructions
}

TEST_F(UsbProbe, hotAttachFindsTheProgramRunning) {
    ProbeConfig config;
    config.runAtPowerOn = true;
    config.instructionsPerMs = 10;
    auto probe = plug(config);
    auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    Link link = open(*list, findProbes(*list).at(0), clock);
    clock.sleep(100);
    EXPECT_EQ(link.exchange({0x24, 0x31, 1}), Bytes{1});
    EXPECT_EQ(link.exchange({0x27}), Bytes{1}) << "attach reports the CPU running";
    const Bytes stop = link.exchange({0x03});
    ASSERT_EQ(stop.size(), 4u);
    EXPECT_EQ(stop[0], 0);
    // The CPU runs from power-on before the link opens. After 100 ms at 10 per ms it has run at
    // least 1000 instructions, read little-endian from bytes 1 and 2.
    EXPECT_GE(stop[1] | (stop[2] << 8), 1000) << "it ran before the attach";
    EXPECT_EQ(link.exchange({0x06}), Bytes{0});
}

// Each case plugs a new probe and unplugs it at the end, and the registry is not reset in between.
// back() therefore picks the probe this case just plugged.
TEST_F(UsbProbe, firmwareImageInstallsItsVersionAndBadImageIsDropped) {
    struct Case {
        const char* name;
        bool corrupt;
        uint8_t flagBefore;
        const char* versionAfter;
        uint8_t flagAfter;
    } cases[] = {{"goodImage", false, 2, "4.37", 1}, {"corruptImage", true, 2, "4.02", 2}};
    for (const Case& c : cases) {
        ProbeConfig config;
        config.probeFlag = c.flagBefore;
        auto probe = plug(config);
        auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
        Link link = open(*list, findProbes(*list).back(), clock);
        FirmwareImage image = buildFirmwareImage("KVN 4.37F");
        // Flipping one bit inside the image has to leave the probe's flag and version as they were
        // before the download.
        if (c.corrupt) image[100] ^= 0x01;
        EXPECT_EQ(link.exchange({0x2B, 0x00, 0x0C, 0x00, 1}), Bytes{c.flagBefore}) << c.name;
        // The image goes out in 1024-byte pieces over the bulk pipe before the flag is read back.
        for (size_t at = 0; at < image.size(); at += 1024) link.sendBulk(image.data() + at, 1024);
        EXPECT_EQ(link.exchange({0x2B, 0x00, 0x0C, 0x00, 0}), Bytes{c.flagAfter}) << c.name;
        const Bytes kvn = link.exchange({0x01, 2, 0, 0, 0, 0, 1, 0, 0, 0});
        // The version is taken from bytes 4 to 7 of the reply, for example "4.37" after a good
        // image and "4.02" after a corrupt one.
        EXPECT_EQ(std::string(kvn.begin() + 4, kvn.begin() + 8), c.versionAfter) << c.name;
        EXPECT_EQ(probe->firmwareVersion(), c.versionAfter) << c.name;
        // Without this the next case would list two probes, though back() would still pick the new
        // one.
        probe->unplug();
    }
}

TEST(ProbePreload, hexProgramLandsInCodeAndBadFileIsNamed) {
    const std::string path = ::testing::TempDir() + "probe_preload.hex";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Intel HEX: one data record with three bytes at 0x0010, then the end record. The two
        // checks below read those bytes back.
        std::fputs(":0300100074A522B2\n:00000001FF\n", f);
        std::fclose(f);
    }
    platform::VirtualClock clock;
    ProbeConfig config;
    config.hexFile = path;
    std::string error;
    auto probe = EmulatedProbe::create(config, clock, &error);
    ASSERT_TRUE(probe) << error;
    EXPECT_EQ(probe->readCode(0x0010, 3), (Bytes{0x74, 0xA5, 0x22}));
    // The same code byte is seen through the chip's CPU as through readCode, so the preload lands
    // in the memory the CPU runs from.
    EXPECT_EQ(probe->withChip([](Chip& c) { return c.cpu().code(0x0011); }), 0xA5);

    // A file that cannot be opened fails creation, and the error names the path.
    config.hexFile = path + ".missing";
    EXPECT_FALSE(EmulatedProbe::create(config, clock, &error));
    EXPECT_NE(error.find("probe_preload.hex.missing"), std::string::npos) << error;

    // A record past a 32 KB flash: refused whole, naming the address and the size.
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The second record puts two bytes at 0x7FFF, so its second byte falls at 0x8000, one past
        // a 0x8000-byte flash. The whole load is refused even though the first record fits.
        std::fputs(":0300100074A522B2\n:027FFF0001027D\n:00000001FF\n", f);
        std::fclose(f);
    }
    config.hexFile = path;
    config.flashSize = 0x8000;
    EXPECT_FALSE(EmulatedProbe::create(config, clock, &error));
    EXPECT_NE(error.find("0x008000 lies beyond the code memory (flash of 32768 bytes"),
              std::string::npos)
        << error;
    std::remove(path.c_str());
}

TEST(FirmwareImage, versionOnlyFromWellFormedImages) {
    const FirmwareImage good = buildFirmwareImage("KVN 3.33F");
    EXPECT_EQ(firmwareImageVersion(good.data(), good.size()), std::optional<std::string>("3.33"));
    // Dropping the last byte is enough to lose the version.
    EXPECT_FALSE(firmwareImageVersion(good.data(), good.size() - 1));
    FirmwareImage unsigned_ = good;
    // Changing the first byte makes a well-sized image unreadable as well.
    unsigned_[0] = 'Q';
    EXPECT_FALSE(firmwareImageVersion(unsigned_.data(), unsigned_.size()));
    // The version string changes the built bytes, so two versions never give the same image.
    EXPECT_NE(buildFirmwareImage("KVN 3.34F"), good);
}

}  // namespace
}  // namespace emulator::test
