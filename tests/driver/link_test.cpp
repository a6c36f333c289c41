// Probe link: discovery, the command/reply exchange with its loss handling,
// and the time-out and divider rules.

#include "driver/link/link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "driver/link/connect.h"
#include "driver/session/state.h"
#include "driver_host_fixture.h"
#include "scripted_probe.h"

namespace telvora {
namespace {

using testing::RecordingHost;
using testing::ScriptedProbe;
using testing::ScriptedReply;
using Replies = std::vector<ScriptedReply>;
using Packet = std::vector<uint8_t>;

constexpr uint8_t READ_CODE = 0x0B;
constexpr uint8_t STATUS = 0x06;

class LinkTest : public testing::DriverStateFixture {
  protected:
    // Plugs a scripted probe and opens the link as a finished connect leaves it.
    std::shared_ptr<ScriptedProbe> plugAndOpen(ScriptedProbe::Handler handler) {
        auto probe = std::make_shared<ScriptedProbe>(clock, std::move(handler));
        platform::usb::DeviceRegistry::instance().plug(probe);
        EXPECT_TRUE(openProbe());
        releaseLink();
        return probe;
    }
    int readCode(uint8_t* reply, uint32_t* received = nullptr) {
        const uint8_t packet[] = {READ_CODE, 0, 0, 0, 2};
        return exchange(packet, sizeof packet, reply, REPLY_BUFFER_SIZE, received);
    }

    RecordingHost host_;
};

TEST_F(LinkTest, goodReplyLeavesItsBytesInTheBuffer) {
    auto probe = plugAndOpen([](const Packet&) { return Replies{{{0x12, 0x34}, 5}}; });
    host_.handOver();
    uint8_t reply[REPLY_BUFFER_SIZE] = {};
    uint32_t received = 0;
    EXPECT_EQ(readCode(reply, &received), EXCHANGE_OK);
    EXPECT_EQ(received, 2u);
    EXPECT_EQ(reply[0], 0x12);
    EXPECT_EQ(reply[1], 0x34);
    EXPECT_FALSE(linkState().linkBusy);
    EXPECT_EQ(probe->commands.size(), 1u);
    EXPECT_TRUE(host_.output.empty());
}

TEST_F(LinkTest, lateReplyChecksTheIpAndCarriesOnWhenItAnswers) {
    auto probe = plugAndOpen([](const Packet& p) {
        if (p[0] == STATUS) return Replies{{{0x00}, 0}};
        return Replies{{{0x55}, 3500}};
    });
    uint8_t reply[REPLY_BUFFER_SIZE] = {};
    const uint64_t before = clock.nowMs();
    EXPECT_EQ(readCode(reply), EXCHANGE_OK);
    EXPECT_GT(clock.nowMs() - before, 3000u);
    ASSERT_EQ(probe->commands.size(), 2u);
    EXPECT_EQ(probe->commands[1], Packet{STATUS});
    EXPECT_FALSE(session().linkLost);
    EXPECT_TRUE(boxes.asked().empty());
}

struct DeadIpCase {
    int interfaceType;
    const char* text;
};

TEST_F(LinkTest, deadIpLosesTheLinkWithTheInterfacesMessageAndStopsAllTraffic) {
    const DeadIpCase cases[] = {
        {INTERFACE_WBUS,
         "No connection with debug IP.\nPlease check WBUS connection between TARN and debug IP"},
        {INTERFACE_JTAG,
         "No connection with debug IP.\nPlease check JTAG connection between TARN and debug IP"},
        {INTERFACE_YBUS,
         "No connection with debug IP.\nPlease check YBUS connection between TARN and debug IP"},
    };
    for (const DeadIpCase& c : cases) {
        restart();
        platform::ui::ScriptedResponder local;
        platform::ui::ResponderScope scope(local);
        settings().interfaceType = c.interfaceType;
        settings().clockMHz = 1.0f;
        auto probe = plugAndOpen([](const Packet&) { return Replies{}; });
        uint8_t reply[REPLY_BUFFER_SIZE];
        EXPECT_EQ(readCode(reply), EXCHANGE_LINK_LOST);
        EXPECT_TRUE(session().linkLost);
        ASSERT_EQ(local.asked().size(), 1u);
        EXPECT_EQ(local.asked()[0].text, c.text);
        EXPECT_EQ(local.asked()[0].caption, "Connection error");

        const size_t sent = probe->commands.size();
        EXPECT_EQ(readCode(reply), EXCHANGE_LINK_LOST);
        EXPECT_EQ(probe->commands.size(), sent) << "no packet after the link was lost";
    }
}

TEST_F(LinkTest, noIpAnswerRelinksOnceAndReportsTheRecovery) {
    bool ipAway = true;
    auto probe = plugAndOpen([&](const Packet& p) {
        switch (p[0]) {
            case 0x01:
                return Replies{{{'K', 'V', 'N', ' ', '4', '.', '0', '2', 'F'}, 0}};
            case 0x24:
                return Replies{{{0x23}, 0}};
            case 0x27:
                return Replies{{{0x00}, 0}};
            default:
                return ipAway ? Replies{{{NO_IP_ANSWER}, 0}} : Replies{{{0x77, 0x66}, 0}};
        }
    });
    std::snprintf(host_.project.deviceName, sizeof host_.project.deviceName, "DS80390");
    host_.handOver();
    uint8_t reply[REPLY_BUFFER_SIZE];
    EXPECT_EQ(readCode(reply), EXCHANGE_IP_LOST);
    EXPECT_EQ(host_.output,
              "TARN lost communication with IP CORE.\n"
              "Press Stop Debug Session button or wait for communication restore.\n");
    // The short link configuration, the voltage read and the attach followed.
    ASSERT_GE(probe->commands.size(), 5u);
    EXPECT_EQ(probe->commands[2].size(), 8u);
    EXPECT_EQ(probe->commands[2][0], 0x01);
    EXPECT_EQ(probe->commands[2][7], 1) << "the device is not an 8051";
    EXPECT_EQ(probe->count(0x27), 1u);

    EXPECT_EQ(readCode(reply), EXCHANGE_IP_LOST);
    EXPECT_EQ(host_.output.find("TARN lost", 10), std::string::npos) << "shown once";

    ipAway = false;
    host_.output.clear();
    EXPECT_EQ(readCode(reply), EXCHANGE_OK);
    EXPECT_EQ(host_.output, "Communication with IP CORE was recovered.\n");
    host_.output.clear();
    EXPECT_EQ(readCode(reply), EXCHANGE_OK);
    EXPECT_TRUE(host_.output.empty()) << "recovery is reported only after a loss";
    EXPECT_FALSE(session().linkLost);
}

TEST_F(LinkTest, loneNoIpByteCountsAsNoData) {
    auto probe = plugAndOpen([](const Packet&) { return Replies{{{NO_IP_ANSWER}, 0}}; });
    const uint8_t packet[] = {0x24, 0x00, 0x00};
    writeCommand(packet, sizeof packet);
    uint8_t reply[REPLY_BUFFER_SIZE];
    bool timedOut = false;
    EXPECT_EQ(waitReply(1000, reply, sizeof reply, &timedOut, false), 1u);
    EXPECT_TRUE(timedOut);

    session().linkLost = true;
    const uint64_t before = clock.nowMs();
    EXPECT_EQ(waitReply(1000, reply, sizeof reply, &timedOut, true), 0u);
    EXPECT_EQ(clock.nowMs(), before) << "a lost link returns at once";
}

// Time stands still: waiting threads yield instead of sleeping. On the shared
// virtual clock one thread's polling would push the other's reply past its
// time-out.
class FrozenClock final : public platform::Clock {
  public:
    void sleep(uint32_t) override { std::this_thread::yield(); }
    uint32_t tickCount() const override { return 0; }
};

TEST_F(LinkTest, concurrentExchangesNeverTakeEachOthersReply) {
    auto probe = plugAndOpen([](const Packet& p) {
        return p.size() > 4 ? Replies{{{p[4]}, 0}} : Replies{{{0x00}, 0}};
    });
    FrozenClock frozen;
    platform::setDefaultClock(&frozen);
    std::atomic<int> mismatches{0};
    auto worker = [&](uint8_t tag) {
        for (int i = 0; i < 200; ++i) {
            const uint8_t packet[] = {READ_CODE, 0, 0, 0, tag};
            uint8_t reply[REPLY_BUFFER_SIZE] = {};
            if (exchange(packet, sizeof packet, reply, sizeof reply) != EXCHANGE_OK ||
                reply[0] != tag)
                ++mismatches;
        }
    };
    std::thread a(worker, 0x11);
    std::thread b(worker, 0x22);
    a.join();
    b.join();
    platform::setDefaultClock(&clock);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(probe->commands.size(), 400u);
}

TEST_F(LinkTest, sendAndWaitSendsNothingOnAClosedLink) {
    auto probe = std::make_shared<ScriptedProbe>(clock, [](const Packet&) { return Replies{}; });
    platform::usb::DeviceRegistry::instance().plug(probe);
    const uint8_t run = 0x02;
    EXPECT_EQ(sendAndWait(&run, 1), 0u);
    EXPECT_FALSE(sendCommand(&run, 1));
    EXPECT_TRUE(probe->commands.empty());
}

TEST_F(LinkTest, probeWithAFriendlyNameIsPassedOver) {
    auto named = std::make_shared<ScriptedProbe>(clock, [](const Packet&) { return Replies{}; });
    named->friendlyName_ = "Tarnprobe (renamed)";
    auto other = std::make_shared<ScriptedProbe>(clock, [](const Packet&) { return Replies{}; });
    other->description_ = "Some other USB device";
    auto probe = std::make_shared<ScriptedProbe>(clock, [](const Packet&) { return Replies{}; });
    auto& registry = platform::usb::DeviceRegistry::instance();
    registry.plug(named);
    registry.plug(other);
    registry.plug(probe);
    auto list = platform::usb::createDeviceList(platform::usb::kUsbioInterfaceClass);
    EXPECT_EQ(findProbe(list.get()), 2);

    unplugAll();
    registry.plug(named);
    list = platform::usb::createDeviceList(platform::usb::kUsbioInterfaceClass);
    EXPECT_EQ(findProbe(list.get()), -1);
    EXPECT_FALSE(openProbe());
}

TEST_F(LinkTest, probeHeldByAnotherProgramIsRefusedSilently) {
    const struct {
        uint32_t foreign;
        bool opens;
    } cases[] = {{0, true}, {1, false}, {3, false}};
    for (const auto& c : cases) {
        unplugAll();
        auto probe =
            std::make_shared<ScriptedProbe>(clock, [](const Packet&) { return Replies{}; });
        probe->foreignHandles_ = c.foreign;
        platform::usb::DeviceRegistry::instance().plug(probe);
        EXPECT_EQ(openProbe(), c.opens) << c.foreign;
        EXPECT_EQ(usbIo().isOpen(), c.opens);
        close();
    }
    EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(LinkTest, timeoutsStretchForSlowClocks) {
    const struct {
        int interfaceType;
        float mhz;
        uint32_t ms;
        uint32_t expected;
    } cases[] = {
        {INTERFACE_JTAG, 1.0f, 3000, 3000},    {INTERFACE_YBUS, 24.0f, 5000, 5000},
        {INTERFACE_JTAG, 0.25f, 3000, 6000},   {INTERFACE_YBUS, 0.25f, 3000, 3065},
        {INTERFACE_WBUS, 0.25f, 3000, 3065},   {INTERFACE_JTAG, 0.5f, 3000, 4500},
        {INTERFACE_JTAG, 0.05f, 1000, 5000},   {INTERFACE_JTAG, 0.005f, 1000, 35000},
        {INTERFACE_JTAG, 0.001f, 1000, 75000}, {INTERFACE_JTAG, 0.5f, 0, 1},
        {INTERFACE_JTAG, 1.0f, 0, 0},
    };
    for (const auto& c : cases) {
        settings().interfaceType = c.interfaceType;
        settings().clockMHz = c.mhz;
        EXPECT_EQ(scaledTimeout(c.ms), c.expected)
            << c.interfaceType << " " << c.mhz << " " << c.ms;
    }
}

TEST_F(LinkTest, linkClockDividerFollowsClockAndInterface) {
    const struct {
        float mhz;
        int interfaceType;
        uint8_t expected;
    } cases[] = {
        {10.0f, INTERFACE_JTAG, 2}, {10.0f, INTERFACE_WBUS, 2},     {10.0f, INTERFACE_YBUS, 3},
        {30.0f, INTERFACE_JTAG, 6}, {30.0f, INTERFACE_YBUS, 4},     {0.5f, INTERFACE_YBUS, 3},
        {0.5f, INTERFACE_JTAG, 1},  {1.0f, INTERFACE_WBUS, 1},      {5.0f, INTERFACE_JTAG, 1},
        {6.0f, INTERFACE_JTAG, 2},  {1000.0f, INTERFACE_JTAG, 200}, {1000.0f, INTERFACE_YBUS, 198},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkClockDivider(c.mhz, c.interfaceType), c.expected)
            << c.mhz << " " << c.interfaceType;
}

}  // namespace
}  // namespace telvora
