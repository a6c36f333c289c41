/*
 * Checks the USB layer against fake devices plugged into the process-wide DeviceRegistry: listing
 * by interface class, reading device properties, opening device and pipe paths, and the status
 * codes of reads, writes and ioctls. Each fixture test starts from a reset registry, plugs
 * EchoDevice fakes, takes the interface path from a new DeviceList, and opens the device handle
 * and every pipe from that path. Handles opened with the fixture's VirtualClock wait on it, so the
 * time a read waits can be checked exactly. The registry is reset again in TearDown because it
 * outlives every test.
 */
#include "platform/usb/usb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/usb/device.h"
#include "tests/platform/usb_fakes.h"

namespace {

using namespace platform::usb;
using usbtest::EchoDevice;

// The driver's search: first index whose device has no friendly name and
// whose description contains "Tarnprobe".
int findTarnprobe(const DeviceList& list) {
    // Indices run from 0 to 126, and the loop does not stop at the first failure: an index whose
    // enumeration or detail fails is skipped, so later devices are still found.
    for (uint32_t i = 0; i < 127; ++i) {
        if (list.enumerateInterface(i) != kOk) continue;
        std::string path;
        if (list.interfaceDetail(i, path) != kOk) continue;
        char text[256];
        // The one buffer serves both properties; a friendly name that fits makes this return true,
        // and that index is skipped.
        if (list.deviceProperty(i, kPropertyFriendlyName, text, sizeof text)) continue;
        if (!list.deviceProperty(i, kPropertyDeviceDescription, text, sizeof text)) continue;
        if (std::strstr(text, "Tarnprobe")) return static_cast<int>(i);
    }
    // Returned when no index matches, including on an empty list.
    return -1;
}

class Usb : public ::testing::Test {
  protected:
    void SetUp() override {
        registry().reset();
        // With this off, the size checks in the tests count only the fakes plugged here.
        registry().setSystemDevicesListed(false);
    }
    void TearDown() override { registry().reset(); }
    static DeviceRegistry& registry() { return DeviceRegistry::instance(); }

    // The id goes into lastId for the openHandles and unplug checks. The shared pointer is
    // returned so the test can change the fake's fields while the registry still holds it.
    std::shared_ptr<EchoDevice> plugEcho(const char* description, PlugFaults faults = {},
                                         std::optional<std::string> friendly = std::nullopt) {
        auto device = std::make_shared<EchoDevice>(description, friendly);
        lastId = registry().plug(device, faults);
        return device;
    }

    std::string pathOf(uint32_t index) {
        // A new list is built on each call, so the index counts the devices plugged so far in plug
        // order.
        auto list = createDeviceList(kUsbioInterfaceClass);
        std::string path;
        EXPECT_EQ(list->interfaceDetail(index, path), kOk);
        return path;
    }

    struct Link {
        std::unique_ptr<Handle> device, pipe[kPipeCount];
    };
    // A failed open is reported with its pipe number, but the Link is still returned, holding null
    // handles.
    Link openAll(const std::string& path, platform::Clock* clock) {
        Link link;
        EXPECT_EQ(openPath(path, link.device, clock), kOk);
        for (int p = 0; p < kPipeCount; ++p)
            EXPECT_EQ(openPath(path + kPipeSuffix[p], link.pipe[p], clock), kOk) << p;
        return link;
    }

    // The ioctl takes no input and must report exactly four bytes, one uint32_t count.
    static uint32_t openCount(Handle& device) {
        uint32_t count = 0;
        size_t returned = 0;
        EXPECT_EQ(device.ioControl(kIoctlOpenCount, nullptr, 0, &count, sizeof count, &returned),
                  kOk);
        EXPECT_EQ(returned, 4u);
        return count;
    }

    int lastId = 0;
    platform::VirtualClock clock;
};

TEST_F(Usb, searchSkipsFriendlyNamesFailedIndicesAndOtherDevices) {
    struct Case {
        const char* description;
        std::optional<std::string> friendly;
        PlugFaults faults;
    };
    // Traced through findTarnprobe: index 0 has no match, 1 has a friendly name, 2 fails
    // enumeration, 3 has no detail, and only index 4 is found.
    const Case devices[] = {
        {"Mass storage", std::nullopt, {}},
        {"Tarnprobe with a name", std::string("My probe"), {}},
        {"Tarnprobe that fails", std::nullopt, {true, false}},
        {"Tarnprobe without detail", std::nullopt, {false, true}},
        {"USB Tarnprobe TARN2", std::nullopt, {}},
    };
    for (const auto& d : devices) plugEcho(d.description, d.faults, d.friendly);
    auto list = createDeviceList(kUsbioInterfaceClass);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 5u);
    EXPECT_EQ(list->enumerateInterface(2), kErrEnumerationFailed);
    // Index 5 is one past the five devices, which is a different code from a failed enumeration.
    EXPECT_EQ(list->enumerateInterface(5), kErrNoSuchInterface);
    EXPECT_EQ(findTarnprobe(*list), 4);

    // Another interface class lists nothing.
    Guid other = kUsbioInterfaceClass;
    // Flipping one bit of the last GUID byte gives a class that none of the fakes have.
    other.data4[7] ^= 1;
    EXPECT_EQ(createDeviceList(other)->size(), 0u);
}

TEST_F(Usb, propertiesFitTheBufferOrFail) {
    plugEcho("Tarnprobe", {}, std::string("Friendly"));
    auto list = createDeviceList(kUsbioInterfaceClass);
    char small[5];
    size_t required = 0;
    EXPECT_FALSE(
        list->deviceProperty(0, kPropertyDeviceDescription, small, sizeof small, &required));
    // "Tarnprobe" has 9 characters plus the terminator, so a 5-byte buffer fails and reports 10,
    // and a 10-byte buffer fits exactly.
    EXPECT_EQ(required, 10u);
    char exact[10];
    EXPECT_TRUE(list->deviceProperty(0, kPropertyDeviceDescription, exact, sizeof exact));
    EXPECT_STREQ(exact, "Tarnprobe");
    char16_t wide[256];
    ASSERT_TRUE(list->devicePropertyWide(0, kPropertyFriendlyName, wide, 256));
    EXPECT_EQ(std::u16string(wide), u"Friendly");
    // An unknown property id gives false, not an empty string.
    EXPECT_FALSE(list->deviceProperty(0, 99, exact, sizeof exact));
}

TEST_F(Usb, missingServiceGivesNoList) {
    registry().setServiceAvailable(false);
    EXPECT_EQ(createDeviceList(kUsbioInterfaceClass), nullptr);
    std::unique_ptr<Handle> h;
    // An open fails for the same reason, before the path is looked at.
    EXPECT_EQ(openPath("\\\\.\\USBIO_Device0", h), kErrServiceUnavailable);
}

TEST_F(Usb, eachProgramHoldsFourHandlesAndAPipeOnlyOnce) {
    auto device = plugEcho("Tarnprobe");
    std::string path = pathOf(0);
    {
        Link link = openAll(path, &clock);
        // The device handle and every pipe handle count, four in all. Handles held by another
        // program come on top, so 4 foreign ones give 8.
        EXPECT_EQ(openCount(*link.device), 4u);
        EXPECT_EQ(registry().openHandles(lastId), 4u);
        for (int p = 0; p < kPipeCount; ++p) {
            std::unique_ptr<Handle> again;
            EXPECT_EQ(openPath(path + kPipeSuffix[p], again, &clock), kErrAlreadyOpen) << p;
            EXPECT_FALSE(again);
        }
        std::unique_ptr<Handle> again;
        EXPECT_EQ(openPath(path, again), kErrAlreadyOpen);
        // A probe that another program holds shows above four.
        device->foreign = 4;
        EXPECT_EQ(openCount(*link.device), 8u);
        device->foreign = 0;
    }
    // Leaving the scope destroys the Link, and its unique_ptrs close all four handles.
    EXPECT_EQ(registry().openHandles(lastId), 0u);
    // Closed handles may be opened again, also through the index path and a
    // lower-case suffix.
    std::unique_ptr<Handle> pipe;
    // This is the index form of the device path with a lower-case pipe suffix.
    EXPECT_EQ(openPath("\\\\.\\USBIO_Device0\\pipe01", pipe), kOk);
    EXPECT_EQ(registry().openHandles(lastId), 1u);
}

TEST_F(Usb, readGivesOnePacketOrNothingAfterOneMillisecond) {
    auto device = plugEcho("Tarnprobe");
    device->clock = &clock;
    // The echo is ready 3 ms after the writes. Each packet read back starts with the number of the
    // pipe it was written to, as the expected vectors show.
    device->delayMs = 3;
    Link link = openAll(pathOf(0), &clock);
    size_t written = 0;
    const uint8_t first[] = {0x06};
    const uint8_t second[] = {0x01, 0x02, 0x03};
    ASSERT_EQ(link.pipe[1]->write(first, sizeof first, &written), kOk);
    EXPECT_EQ(written, 1u);
    ASSERT_EQ(link.pipe[2]->write(second, sizeof second, &written), kOk);

    uint8_t buf[4096];
    // Starting at 99 shows that every read sets the count, even when nothing arrives.
    size_t got = 99;
    uint64_t start = clock.nowMs();
    std::vector<std::vector<uint8_t>> packets;
    // The 100 ms bound stops the loop if nothing is ever echoed.
    while (packets.size() < 2 && clock.nowMs() - start < 100) {
        ASSERT_EQ(link.pipe[0]->read(buf, sizeof buf, &got), kOk);
        if (got) packets.emplace_back(buf, buf + got);
    }
    // Each empty read let exactly 1 ms of virtual time pass.
    EXPECT_EQ(clock.nowMs() - start, 3u);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], (std::vector<uint8_t>{1, 0x06}));
    EXPECT_EQ(packets[1], (std::vector<uint8_t>{2, 1, 2, 3}));

    start = clock.nowMs();
    ASSERT_EQ(link.pipe[0]->read(buf, sizeof buf, &got), kOk);
    EXPECT_EQ(got, 0u);
    // With nothing pending, one read returns zero bytes after exactly 1 ms.
    EXPECT_EQ(clock.nowMs() - start, 1u);
}

TEST_F(Usb, readWithoutAClockWaitsOnTheDefaultClock) {
    plugEcho("Tarnprobe");
    // A handle opened without a clock waits on the default clock. It is cleared straight after the
    // read, because the fixture's clock dies with the test.
    platform::setDefaultClock(&clock);
    std::unique_ptr<Handle> in;
    ASSERT_EQ(openPath(pathOf(0) + kPipeSuffix[0], in), kOk);
    uint8_t buf[8];
    size_t got = 1;
    EXPECT_EQ(in->read(buf, sizeof buf, &got), kOk);
    platform::setDefaultClock(nullptr);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock.nowMs(), 1u);
}

TEST_F(Usb, misuseAndFailuresGiveTheirCodes) {
    auto device = plugEcho("Tarnprobe");
    Link link = openAll(pathOf(0), &clock);
    uint8_t byte = 0;
    size_t n = 7;
    // One byte over the largest packet.
    std::vector<uint8_t> huge(kMaxPacket + 1);
    struct Case {
        const char* what;
        uint32_t status;
        uint32_t expected;
    };
    // Every call runs while the array is built, in order. The status is kept with a label so that
    // a failure names its case.
    const Case cases[] = {
        {"write pipe 00", link.pipe[0]->write(&byte, 1, &n), kErrWrongDirection},
        {"read pipe 01", link.pipe[1]->read(&byte, 1, &n), kErrWrongDirection},
        {"write device", link.device->write(&byte, 1, &n), kErrWrongDirection},
        {"ioctl on a pipe", link.pipe[1]->ioControl(kIoctlOpenCount, nullptr, 0, &byte, 1, &n),
         kErrWrongDirection},
        {"too large", link.pipe[2]->write(huge.data(), huge.size(), &n), kErrPacketTooLarge},
        {"short count buffer", link.device->ioControl(kIoctlOpenCount, nullptr, 0, &byte, 1, &n),
         kErrBufferTooSmall},
        {"unknown code", link.device->ioControl(0x1234, nullptr, 0, &byte, 1, &n),
         kErrIoctlNotSupported},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;

    device->refuseWrites = true;
    EXPECT_EQ(link.pipe[1]->write(&byte, 1, &n), kErrWriteFailed);
    // A refused write also sets the written count to zero.
    EXPECT_EQ(n, 0u);

    // After unplugging, handles that are still open report the device gone, and the index path no
    // longer resolves.
    registry().unplug(lastId);
    EXPECT_EQ(link.pipe[0]->read(&byte, 1, &n), kErrDeviceUnavailable);
    std::unique_ptr<Handle> h;
    EXPECT_EQ(openPath("no path", h), kErrBadPath);
    EXPECT_EQ(openPath("\\\\.\\USBIO_Device0", h), kErrNoSuchInterface);
}

TEST_F(Usb, driverVersionAndPowerState) {
    plugEcho("Tarnprobe");
    Link link = openAll(pathOf(0), &clock);
    char version[11] = {};
    size_t n = 0;
    ASSERT_EQ(link.device->ioControl(kIoctlDriverVersion, nullptr, 0, version, sizeof version, &n),
              kOk);
    EXPECT_STREQ(version, "2.41");
    // "2.41" plus its terminator is the five bytes reported.
    EXPECT_EQ(n, 5u);
    uint8_t state = 3;
    ASSERT_EQ(link.device->ioControl(kIoctlSetPowerState, &state, 1, nullptr, 0, &n), kOk);
    state = 0;
    ASSERT_EQ(link.device->ioControl(kIoctlGetPowerState, nullptr, 0, &state, 1, &n), kOk);
    EXPECT_EQ(state, 3);
    state = 4;
    // Power state 3 is accepted and 4 is refused.
    EXPECT_EQ(link.device->ioControl(kIoctlSetPowerState, &state, 1, nullptr, 0, &n),
              kErrInvalidParameter);
}

// Each table entry's text must come back from errorText, no two entries may share a code, and a
// code not in the table gives the fallback text.
TEST(UsbErrors, everyCodeHasItsOwnText) {
    for (const auto& e : kErrors) {
        EXPECT_STREQ(errorText(e.code), e.text);
        for (const auto& other : kErrors)
            if (&other != &e) {
                EXPECT_NE(e.code, other.code) << e.name << " " << other.name;
            }
    }
    EXPECT_STREQ(errorText(0xE0FFFFFF), "unknown error");
}

}  // namespace

// A device that unplugs itself when it dies, as the emulated probe does.
class SelfUnpluggingDevice final : public EchoDevice {
  public:
    SelfUnpluggingDevice() : EchoDevice("Tarnprobe", std::nullopt) {}
    // The destructor runs inside the registry call that drops the last reference, so it unplugs
    // again while that call is still running.
    ~SelfUnpluggingDevice() override { DeviceRegistry::instance().unplug(id); }
    int id = 0;
};

TEST_F(Usb, droppingTheLastReferenceOfASelfUnpluggingDeviceDoesNotDeadlock) {
    // Both ways the registry can drop a device are covered: resetting the whole registry and
    // unplugging one id.
    for (bool byReset : {false, true}) {
        auto device = std::make_shared<SelfUnpluggingDevice>();
        device->id = registry().plug(device);
        const int id = device->id;
        // From here, the reset or unplug below destroys the device itself, so the test finishes
        // only if that nested unplug returns.
        device.reset();  // the registry now holds the only reference
        if (byReset)
            registry().reset();
        else
            registry().unplug(id);
        EXPECT_EQ(registry().openHandles(id), 0u);
    }
}
