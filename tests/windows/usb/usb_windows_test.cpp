// The USB service on Windows: the system's devices through SetupAPI and file
// handles (Wine has no USBIO device, so named pipes stand in for one), and
// the in-process registry the consoles' embedded probe uses.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/device.h"
#include "platform/usb/usb.h"
#include "platform/usb/usb_internal.h"
#include "platform/usb/usbio_windows.h"
#include "tests/platform/usb_fakes.h"
#include "tests/windows/usb/named_pipe_device.h"

namespace {

using namespace platform::usb;
using usbtest::EchoDevice;

DeviceRegistry& registry() {
    return DeviceRegistry::instance();
}

class WindowsUsb : public ::testing::Test {
  protected:
    // Emptying the registry before and after each test keeps devices plugged in one test out of
    // the next.
    void SetUp() override { registry().reset(); }
    void TearDown() override { registry().reset(); }
};

TEST(WindowsUsbHelpers, systemErrorsMapOntoTheStatusCodes) {
    struct Case {
        uint32_t system;
        uint32_t expected;
    };
    // Codes with no mapping of their own come back as this value, so the cases that expect it test
    // the fallback.
    const uint32_t fallback = kErrDetailFailed;
    const Case cases[] = {
        {2, kErrDeviceUnavailable},     // file not found: no such device now
        {3, kErrDeviceUnavailable},     // path not found
        {1167, kErrDeviceUnavailable},  // device not connected
        {995, kErrDeviceUnavailable},   // aborted: cancelled after the wait
        {32, kErrAlreadyOpen},          // sharing violation
        {8, kErrNoMemory},
        {122, kErrBufferTooSmall},   // insufficient buffer
        {234, kErrBufferTooSmall},   // more data
        {1, kErrIoctlNotSupported},  // invalid function
        {87, kErrInvalidParameter},
        {259, kErrNoSuchInterface},  // no more items
        {123, kErrBadPath},          // invalid name
        {0xE0001234, 0xE0001234},    // the USB driver's own code passes through
        {0xE0000100, kErrNoMemory},
        {5, fallback},  // access denied: what failed says more
        {0xC0000001, fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::mapSystemError(c.system, fallback), c.expected) << c.system;
}

TEST(WindowsUsbHelpers, onlyDeviceNamespacePathsAreSystemDevices) {
    struct Case {
        const char* path;
        bool device;
    };
    const Case cases[] = {
        {"\\\\?\\usb#vid_1234&pid_5678#0001#{37538c66-9584-42d3-9632-ebad0a230d13}", true},
        {"\\\\.\\pipe\\x", true},
        {"\\\\.\\", false},
        {"C:\\windows\\win.ini", false},
        {"\\\\server\\share\\file", false},
        {"/tmp/tlv-usb-1000/tarn0", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::isDevicePath(c.path), c.device) << c.path;
}

TEST(WindowsUsbHelpers, pipeSuffixesSplitOffWindowsPaths) {
    const std::string dev =
        "\\\\?\\usb#vid_1234&pid_5678#0001#{37538c66-9584-42d3-9632-ebad0a230d13}";
    struct Case {
        std::string path;
        std::string device;
        int which;
    };
    // A known suffix is matched without regard to case and split off. An unknown one (PIPE03)
    // leaves the whole path as the device, and a bare suffix gives an empty device name.
    const Case cases[] = {
        {dev, dev, detail::kDeviceHandle},
        {dev + "\\PIPE00", dev, 0},
        {dev + "\\pipe02", dev, 2},
        {dev + "\\PIPE03", dev + "\\PIPE03", detail::kDeviceHandle},
        {"\\PIPE01", "", 1},
    };
    for (const auto& c : cases) {
        std::string device;
        // Preset to 99 so that a splitPipe that never set which would fail every case.
        int which = 99;
        detail::splitPipe(c.path, device, which);
        EXPECT_EQ(device, c.device) << c.path;
        EXPECT_EQ(which, c.which) << c.path;
    }
}

TEST_F(WindowsUsb, wineListsNoUsbioDeviceAndMadeUpPathsFailCleanly) {
    // Under Wine this class lists no system device, so every index is past the end.
    auto list = createDeviceList(kUsbioInterfaceClass);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(list->enumerateInterface(0), kErrNoSuchInterface);
    // Preset so the test can see that a failed lookup leaves the output string untouched.
    std::string path = "unchanged";
    EXPECT_EQ(list->interfaceDetail(0, path), kErrNoSuchInterface);
    EXPECT_EQ(path, "unchanged");
    char text[16];
    EXPECT_FALSE(list->deviceProperty(0, kPropertyDeviceDescription, text, sizeof text));

    const std::string madeUp =
        "\\\\?\\usb#vid_0000&pid_0000#tlv#{37538c66-9584-42d3-9632-ebad0a230d13}";
    struct Case {
        std::string path;
        uint32_t expected;
    };
    const Case cases[] = {
        {madeUp, kErrDeviceUnavailable},
        {madeUp + kPipeSuffix[0], kErrDeviceUnavailable},
        {madeUp + kPipeSuffix[2], kErrDeviceUnavailable},
        {"\\\\.\\USBIO_Device0", kErrNoSuchInterface},
        {"C:\\windows\\win.ini", kErrBadPath},  // a file is never opened as a device
        {"no path", kErrBadPath},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Handle> handle;
        EXPECT_EQ(openPath(c.path, handle), c.expected) << c.path;
        // Every failed open must leave the output pointer empty.
        EXPECT_FALSE(handle) << c.path;
    }
    // A failed open leaves nothing claimed behind.
    std::unique_ptr<Handle> handle;
    // The same path still gives kErrDeviceUnavailable rather than kErrAlreadyOpen, so the failures
    // above held nothing.
    EXPECT_EQ(openPath(madeUp, handle), kErrDeviceUnavailable);
}

// Interface classes whose devices Wine always presents: the list code runs
// on them exactly as on the USB driver's class.
constexpr Guid kPresentClasses[] = {
    {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}},  // HID
    {0x5B45201D, 0xF2F2, 0x4F3B, {0x85, 0xBB, 0x30, 0xFF, 0x1F, 0x95, 0x35, 0x99}},  // display
};

TEST_F(WindowsUsb, setupApiListGivesPathsAndPropertiesOfPresentDevices) {
    std::unique_ptr<DeviceList> list;
    // Keeps the first class that lists a device. list holds the last class tried, so it is
    // non-null even when both classes are empty.
    for (const Guid& g : kPresentClasses) {
        list = createDeviceList(g);
        ASSERT_TRUE(list);
        if (list->size()) break;
    }
    // Skipped rather than failed, because which devices Wine presents depends on its setup.
    if (!list->size()) GTEST_SKIP() << "this Wine presents no HID or display device";

    for (uint32_t i = 0; i < list->size(); ++i) {
        ASSERT_EQ(list->enumerateInterface(i), kOk) << i;
        std::string path;
        ASSERT_EQ(list->interfaceDetail(i, path), kOk) << i;
        // rfind from position 0 can only match at the start, so this checks that the path begins
        // with \\?\.
        EXPECT_EQ(path.rfind("\\\\?\\", 0), 0u) << path;

        char narrow[256];
        char16_t wide[256];
        size_t required = 0;
        size_t requiredUnits = 0;
        ASSERT_TRUE(
            list->deviceProperty(i, kPropertyDeviceDescription, narrow, sizeof narrow, &required));
        ASSERT_TRUE(
            list->devicePropertyWide(i, kPropertyDeviceDescription, wide, 256, &requiredUnits));
        // required counts the terminator, so a 12-character description reports 13.
        EXPECT_EQ(required, std::strlen(narrow) + 1);
        // The wide count equals the narrow count only because every ASCII character takes one unit
        // in each.
        EXPECT_EQ(requiredUnits, required);  // the descriptions are ASCII
        EXPECT_EQ(std::u16string(wide), std::u16string(narrow, narrow + required - 1));

        // One byte short of the terminator is too small and says what is needed.
        std::vector<char> small(required - 1, 'x');
        size_t needed = 0;
        EXPECT_FALSE(list->deviceProperty(i, kPropertyDeviceDescription, small.data(), small.size(),
                                          &needed));
        EXPECT_EQ(needed, required);
        // The buffer comes back all 'x', so a call that is too small writes nothing, not even a
        // cut-off prefix.
        EXPECT_EQ(std::string(small.begin(), small.end()), std::string(required - 1, 'x'));
        // An unknown property code fails even with a 256-byte buffer.
        EXPECT_FALSE(list->deviceProperty(i, 0xFFFF, narrow, sizeof narrow));
    }
    EXPECT_EQ(list->enumerateInterface(list->size()), kErrNoSuchInterface);

    // The device path opens as a device; this program holds it once.
    std::string path;
    ASSERT_EQ(list->interfaceDetail(0, path), kOk);
    std::unique_ptr<Handle> first, second;
    // The system may refuse a device this process cannot open. In that case only
    // kErrDeviceUnavailable is accepted and the hold-once check is skipped.
    uint32_t rc = openPath(path, first);
    if (rc == kOk) {
        // While first is held, a second open in this process is refused; resetting first lets the
        // path open again.
        EXPECT_EQ(openPath(path, second), kErrAlreadyOpen);
        first.reset();
        EXPECT_EQ(openPath(path, second), kOk);
    } else {
        EXPECT_EQ(rc, kErrDeviceUnavailable) << path;
    }
}

TEST_F(WindowsUsb, inProcessDevicesComeFirstWithTheirProperties) {
    // Plugged in this order, they appear at index 0 and 1 before any system device.
    auto storage = std::make_shared<EchoDevice>("Mass storage");
    // Only the probe gets a friendly name, so the friendly-name query on the storage device fails
    // below.
    auto probe = std::make_shared<EchoDevice>("USB Tarnprobe TARN2", std::string("My probe"));
    registry().plug(storage);
    registry().plug(probe);
    auto list = createDeviceList(kUsbioInterfaceClass);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);  // Wine adds no system device behind them

    char narrow[32];
    char16_t wide[32];
    size_t required = 0;
    ASSERT_TRUE(list->deviceProperty(1, kPropertyDeviceDescription, narrow, sizeof narrow));
    EXPECT_STREQ(narrow, "USB Tarnprobe TARN2");
    ASSERT_TRUE(list->devicePropertyWide(1, kPropertyFriendlyName, wide, 32));
    EXPECT_EQ(std::u16string(wide), u"My probe");
    ASSERT_TRUE(list->deviceProperty(1, kPropertyFriendlyName, narrow, sizeof narrow));
    EXPECT_STREQ(narrow, "My probe");
    EXPECT_FALSE(list->deviceProperty(0, kPropertyFriendlyName, narrow, sizeof narrow));
    // Five wide units cannot hold the 19-character description; required reports 20, which counts
    // the terminator.
    EXPECT_FALSE(list->devicePropertyWide(1, kPropertyDeviceDescription, wide, 5, &required));
    EXPECT_EQ(required, 20u);
    EXPECT_EQ(list->enumerateInterface(2), kErrNoSuchInterface);
}

TEST_F(WindowsUsb, inProcessDeviceCarriesPacketsAndCountsHandles) {
    auto probe = std::make_shared<EchoDevice>("Tarnprobe");
    // The id returned by plug is what the registry counts open handles under.
    const int id = registry().plug(probe);
    auto list = createDeviceList(kUsbioInterfaceClass);
    std::string path;
    ASSERT_EQ(list->interfaceDetail(0, path), kOk);

    platform::VirtualClock clock;
    std::unique_ptr<Handle> device, pipe[kPipeCount];
    // Handles given this clock advance it while they wait, as the empty read below shows.
    ASSERT_EQ(openPath(path, device, &clock), kOk);
    for (int p = 0; p < kPipeCount; ++p)
        ASSERT_EQ(openPath(path + kPipeSuffix[p], pipe[p], &clock), kOk) << p;
    // Every pipe is held once already, so a second open of any of them is refused.
    for (int p = 0; p < kPipeCount; ++p) {
        std::unique_ptr<Handle> again;
        EXPECT_EQ(openPath(path + kPipeSuffix[p], again, &clock), kErrAlreadyOpen) << p;
    }
    std::unique_ptr<Handle> again;
    EXPECT_EQ(openPath(path, again), kErrAlreadyOpen);

    const uint8_t command[] = {0x06, 0x42};
    size_t written = 0;
    // The command goes to pipe 01, and the reply read from pipe 00 is a leading 1 followed by the
    // two command bytes.
    ASSERT_EQ(pipe[1]->write(command, sizeof command, &written), kOk);
    EXPECT_EQ(written, 2u);
    uint8_t reply[64];
    size_t got = 0;
    ASSERT_EQ(pipe[0]->read(reply, sizeof reply, &got), kOk);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + got), (std::vector<uint8_t>{1, 0x06, 0x42}));
    const uint64_t before = clock.nowMs();
    // With nothing queued, a read gives kOk and zero bytes after exactly 1 ms of virtual time, not
    // an error.
    ASSERT_EQ(pipe[0]->read(reply, sizeof reply, &got), kOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock.nowMs() - before, 1u);

    // The expected count of 5 is the four handles held here (device and three pipes) plus the 1
    // set in foreign.
    probe->foreign = 1;
    uint32_t count = 0;
    size_t returned = 0;
    ASSERT_EQ(device->ioControl(kIoctlOpenCount, nullptr, 0, &count, sizeof count, &returned), kOk);
    EXPECT_EQ(count, 5u);
    // returned is the 4 bytes of the uint32_t count.
    EXPECT_EQ(returned, 4u);

    pipe[0].reset();
    // Closing pipe 00 leaves the device and two pipes counted, and frees pipe 00's path to open
    // again.
    EXPECT_EQ(registry().openHandles(id), 3u);
    EXPECT_EQ(openPath(path + kPipeSuffix[0], pipe[0], &clock), kOk);
}

// The file-handle side of the system backend, on a device made of named pipes.
class PipeBackedDevice : public WindowsUsb {
  protected:
    // Every client open is followed by the server's accept for the same handle, so each handle
    // gets a connected server end. An empty path means the pipes could not be made.
    void SetUp() override {
        WindowsUsb::SetUp();
        ASSERT_FALSE(server.path().empty());
        ASSERT_EQ(openPath(server.path(), device), kOk);
        ASSERT_TRUE(server.accept(detail::kDeviceHandle));
        for (int p = 0; p < kPipeCount; ++p) {
            ASSERT_EQ(openPath(server.path() + kPipeSuffix[p], pipe[p]), kOk) << p;
            ASSERT_TRUE(server.accept(p)) << p;
        }
    }

    // Reads until a packet comes; a read gives up after its time-out, so a
    // packet may take several.
    std::vector<uint8_t> readPacket(size_t capacity = 4096) {
        std::vector<uint8_t> buffer(capacity);
        // Each read may give kOk with nothing once its time-out passes. After 20000 empty reads an
        // empty vector is returned.
        for (int attempt = 0; attempt < 20000; ++attempt) {
            size_t got = 0;
            EXPECT_EQ(pipe[0]->read(buffer.data(), buffer.size(), &got), kOk);
            if (got) return {buffer.begin(), buffer.begin() + got};
        }
        return {};
    }

    usbtest::NamedPipeDevice server;
    std::unique_ptr<Handle> device, pipe[kPipeCount];
};

TEST_F(PipeBackedDevice, writesReachTheirPipeAndAReadGivesOnePacket) {
    const std::vector<uint8_t> command{0x06};
    const std::vector<uint8_t> bulk(1024, 0x5A);
    size_t written = 0;
    ASSERT_EQ(pipe[1]->write(command.data(), command.size(), &written), kOk);
    EXPECT_EQ(written, 1u);
    ASSERT_EQ(pipe[2]->write(bulk.data(), bulk.size(), &written), kOk);
    EXPECT_EQ(written, bulk.size());
    std::vector<uint8_t> seen;
    // Each write arrives whole on its own server pipe: the 1-byte command on 01 and the 1024-byte
    // block on 02.
    ASSERT_TRUE(server.receive(1, seen));
    EXPECT_EQ(seen, command);
    ASSERT_TRUE(server.receive(2, seen));
    EXPECT_EQ(seen, bulk);

    ASSERT_TRUE(server.send({0x4B, 0x56, 0x4E}));
    // The three bytes come back from one read, with their boundary intact.
    EXPECT_EQ(readPacket(), (std::vector<uint8_t>{0x4B, 0x56, 0x4E}));
}

TEST_F(PipeBackedDevice, aPacketThatComesAfterTheTimeOutIsKeptForTheNextRead) {
    uint8_t buffer[16];
    // Preset to 99 so the check below sees the read set it to 0.
    size_t got = 99;
    ASSERT_EQ(pipe[0]->read(buffer, sizeof buffer, &got), kOk);
    EXPECT_EQ(got, 0u);  // nothing yet; the read stays pending
    ASSERT_TRUE(server.send({0xAA}));
    // The byte sent after that empty read is delivered to the next read, not lost with the read
    // that timed out.
    EXPECT_EQ(readPacket(), (std::vector<uint8_t>{0xAA}));
    ASSERT_TRUE(server.send({0x01, 0x02}));
    EXPECT_EQ(readPacket(), (std::vector<uint8_t>{0x01, 0x02}));
}

TEST_F(PipeBackedDevice, closingWithAReadPendingReturns) {
    uint8_t buffer[16];
    size_t got = 0;
    ASSERT_EQ(pipe[0]->read(buffer, sizeof buffer, &got), kOk);
    EXPECT_EQ(got, 0u);
    pipe[0].reset();  // cancels the pending read; must not hang or crash
    // This program no longer holds the path once its handle is closed.
    EXPECT_NE(openPath(server.path() + kPipeSuffix[0], pipe[0]), kErrAlreadyOpen);
}

// A write the device does not take is cancelled once the handle's time-out
// has passed on its clock: the one setTimeouts gave, else kDefaultAnswerMs.
TEST_F(WindowsUsb, aWriteTheDeviceDoesNotTakeIsCancelledAfterTheHandlesTimeOut) {
    struct Case {
        const char* what;
        bool set;
        uint32_t writeConstantMs;
        uint32_t writeMultiplierMs;
        uint64_t expectedMs;
    };
    // Case two gives 1 + 1 × 2 bytes = 3 ms, which is raised to kLeastAnswerMs. Case three gives
    // 600 + 2 × 2 = 604 ms, which is kept as it is.
    const Case cases[] = {
        {"no time-outs set", false, 0, 0, kDefaultAnswerMs},
        {"1 ms each, as the updater sets them", true, 1, 1, kLeastAnswerMs},
        {"a constant and 2 ms a byte", true, 600, 2, 604},
    };
    for (const auto& c : cases) {
        // A fresh server for each case, so a pipe left full by one case cannot block the next.
        usbtest::NamedPipeDevice server;
        ASSERT_FALSE(server.path().empty());
        platform::VirtualClock clock;
        std::unique_ptr<Handle> bulk;
        ASSERT_EQ(openPath(server.path() + kPipeSuffix[2], bulk, &clock), kOk) << c.what;
        ASSERT_TRUE(server.accept(2)) << c.what;
        if (c.set) bulk->setTimeouts(1, c.writeConstantMs, c.writeMultiplierMs);
        // The device never reads: one packet fills its pipe, and then writes wait.
        const std::vector<uint8_t> fill(kMaxPacket, 0x5A);
        size_t n = 0;
        ASSERT_EQ(bulk->write(fill.data(), fill.size(), &n), kOk) << c.what;
        const uint8_t two[2] = {1, 2};
        const uint64_t before = clock.nowMs();
        // The second write cannot complete. It is cancelled at the time-out and reported as
        // unavailable, with nothing written.
        EXPECT_EQ(bulk->write(two, sizeof two, &n), kErrDeviceUnavailable) << c.what;
        EXPECT_EQ(clock.nowMs() - before, c.expectedMs) << c.what;
        EXPECT_EQ(n, 0u) << c.what;
    }
}

TEST_F(PipeBackedDevice, misuseGivesItsCodesAndEachHandleIsHeldOnce) {
    uint8_t byte = 0;
    size_t n = 0;
    struct Case {
        const char* what;
        uint32_t status;
        uint32_t expected;
    };
    // Each status is computed while the array is built, in this order; the loop only compares
    // them.
    const Case cases[] = {
        {"write pipe 00", pipe[0]->write(&byte, 1, &n), kErrWrongDirection},
        {"read pipe 01", pipe[1]->read(&byte, 1, &n), kErrWrongDirection},
        {"ioctl on a pipe", pipe[2]->ioControl(kIoctlOpenCount, nullptr, 0, &byte, 1, &n),
         kErrWrongDirection},
        {"unknown code", device->ioControl(0x00220000, nullptr, 0, &byte, 1, &n),
         kErrIoctlNotSupported},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;

    // A device that does not know the control code fails it; nothing hangs.
    uint32_t count = 0;
    size_t returned = 7;
    // The server never answers control codes, so the call must fail rather than wait, and returned
    // (preset to 7) must be cleared to 0.
    EXPECT_NE(device->ioControl(kIoctlOpenCount, nullptr, 0, &count, sizeof count, &returned), kOk);
    EXPECT_EQ(returned, 0u);

    // which runs from kDeviceHandle through the last pipe; only the device path has no suffix.
    for (int which = detail::kDeviceHandle; which < kPipeCount; ++which) {
        std::string path = server.path();
        if (which != detail::kDeviceHandle) path += kPipeSuffix[which];
        std::unique_ptr<Handle> again;
        EXPECT_EQ(openPath(path, again), kErrAlreadyOpen) << which;
    }
    // The same pipe named in lower case is still the same pipe.
    std::unique_ptr<Handle> again;
    EXPECT_EQ(openPath(server.path() + "\\pipe01", again), kErrAlreadyOpen);
}

}  // namespace
