// Connect sequence, IO voltage choice and capability decoding against a
// scripted probe whose every answer a test controls.

#include "driver/link/connect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "driver/link/link.h"
#include "driver/session/state.h"
#include "driver/ui/voltage_form.h"
#include "driver_host_fixture.h"
#include "scripted_probe.h"

namespace telvora {
namespace {

using testing::ScriptedProbe;
using testing::ScriptedReply;
using Replies = std::vector<ScriptedReply>;
using Packet = std::vector<uint8_t>;

// Answers of a healthy probe, each one changeable by a test.
struct ProbeScript {
    uint8_t voltage = 0x23;
    uint8_t probeFlag = 1;
    std::string linkReply = "KVN 4.02F";
    size_t resetReplyLength = 4;
    size_t versionReplyLength = 3;
    bool answerAttach = true;
    bool answerHotAttachFlag = true;

    Replies operator()(const Packet& p) const {
        auto bytes = [](size_t n) { return Replies{{Packet(n, 0x00), 0}}; };
        switch (p[0]) {
            case 0x2B:
                return p[4] == 1 ? Replies{{{probeFlag}, 0}} : bytes(1);
            case 0x01:
                return Replies{{Packet(linkReply.begin(), linkReply.end()), 0}};
            case 0x24:
                if (p[1] == 0x00) return Replies{{{voltage}, 0}};
                if (p[1] == 0x01) return Replies{{{p[2]}, 0}};
                if (p[1] >= 20 && p[1] <= 23)
                    return Replies{{{p[1], static_cast<uint8_t>(p[1] - 19)}, 0}};
                if (p[1] == 0x31) return answerHotAttachFlag ? bytes(1) : Replies{};
                return bytes(1);
            case 0x14:
                return bytes(resetReplyLength);
            case 0x05:
                return bytes(versionReplyLength);
            case 0x27:
            case 0x03:
                return answerAttach ? bytes(4) : Replies{};
            default:
                return Replies{};
        }
    }
};

class ConnectTest : public testing::DriverStateFixture {
  protected:
    std::shared_ptr<ScriptedProbe> plug(const ProbeScript& script) {
        probe = std::make_shared<ScriptedProbe>(clock, script);
        platform::usb::DeviceRegistry::instance().plug(probe);
        return probe;
    }
    std::vector<Packet> commandsStartingWith(uint8_t code, uint8_t sub) const {
        std::vector<Packet> out;
        for (const Packet& c : probe->commands)
            if (c.size() > 1 && c[0] == code && c[1] == sub) out.push_back(c);
        return out;
    }

    std::shared_ptr<ScriptedProbe> probe;
};

TEST_F(ConnectTest, coldConnectSendsTheSequenceInOrderAndFreesTheLink) {
    plug(ProbeScript{});
    settings().clockMHz = 10.0f;
    settings().chain[0] = 7;
    ASSERT_TRUE(connectProbe(true));
    EXPECT_FALSE(linkState().linkBusy);
    EXPECT_FLOAT_EQ(ipCaps().probeFirmware, 4.02f);
    EXPECT_EQ(ipCaps().probeKind, 'F');
    EXPECT_EQ(ipCaps().probeId, 0x01020304u);

    const std::vector<Packet> expected = {
        {0x2B, 0x00, 0x0C, 0x00, 0x01},
        {0x2B, 0x00, 0x0C, 0x00, 0x00},
        {0x01, 0x02, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00},
        {0x24, 0x00, 0x00},
        {0x24, 0x01, 0x23},
        {0x01, 0x02, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00},
        {0x24, 0x00, 0x00},
        {0x24, 20, 0x00},
        {0x24, 21, 0x00},
        {0x24, 22, 0x00},
        {0x24, 23, 0x00},
        {0x24, 0x31, 0x00},
        {0x14},
        {0x21, 0x00},
        {0x05},
    };
    EXPECT_EQ(probe->commands, expected);
    EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(ConnectTest, hotAttachAttachesAndStopsInsteadOfResetting) {
    plug(ProbeScript{});
    settings().hotAttach = 1;
    ASSERT_TRUE(connectProbe(true));
    EXPECT_EQ(probe->count(0x14), 0u);
    ASSERT_GE(probe->commands.size(), 3u);
    const size_t n = probe->commands.size();
    EXPECT_EQ(probe->commands[n - 3], (Packet{0x24, 0x31, 0x01}));
    EXPECT_EQ(probe->commands[n - 2], Packet{0x27});
    EXPECT_EQ(probe->commands[n - 1], Packet{0x03});
}

struct FailureCase {
    const char* what;
    ProbeScript script;
    const char* box;  // nullptr: none
    bool linkClosed;
};

FailureCase failure(const char* what, void (*change)(ProbeScript&), const char* box,
                    bool linkClosed) {
    FailureCase c{what, ProbeScript{}, box, linkClosed};
    change(c.script);
    return c;
}

TEST_F(ConnectTest, eachFaultFailsTheConnectWithItsReport) {
    constexpr char FIRMWARE[] =
        "There is some error in TARN2 firmware. Please run Quillo Software to update TARN "
        "firmware.";
    const FailureCase cases[] = {
        failure(
            "probe flag 0", [](ProbeScript& s) { s.probeFlag = 0; }, FIRMWARE, true),
        failure(
            "probe flag 2", [](ProbeScript& s) { s.probeFlag = 2; }, FIRMWARE, true),
        failure(
            "programmer only", [](ProbeScript& s) { s.linkReply = "KVN 4.02X"; },
            "TARN PROGRAMMER cannot be used as debugger.", false),
        failure(
            "no KVN", [](ProbeScript& s) { s.linkReply = "KVX 4.02F"; }, nullptr, false),
        failure(
            "reset reply of 3", [](ProbeScript& s) { s.resetReplyLength = 3; }, nullptr, false),
        failure(
            "reset reply of 5", [](ProbeScript& s) { s.resetReplyLength = 5; }, nullptr, false),
        failure(
            "version reply of 4", [](ProbeScript& s) { s.versionReplyLength = 4; }, nullptr, false),
        failure(
            "hot-attach flag unanswered", [](ProbeScript& s) { s.answerHotAttachFlag = false; },
            nullptr, false),
    };
    for (const FailureCase& c : cases) {
        restart();
        platform::ui::ScriptedResponder local;
        platform::ui::ResponderScope scope(local);
        plug(c.script);
        EXPECT_FALSE(connectProbe(true)) << c.what;
        if (c.box != nullptr) {
            ASSERT_EQ(local.asked().size(), 1u) << c.what;
            EXPECT_EQ(local.asked()[0].text, c.box) << c.what;
            EXPECT_EQ(local.asked()[0].caption, "Information") << c.what;
        } else {
            EXPECT_TRUE(local.asked().empty()) << c.what;
        }
        if (c.linkClosed) {
            EXPECT_FALSE(usbIo().isOpen()) << c.what;
        }
        EXPECT_TRUE(linkState().linkBusy) << c.what << ": a failed connect keeps the link busy";
    }
}

TEST_F(ConnectTest, brokenFlagWithoutAnswerGoesOn) {
    ProbeScript script;
    script.probeFlag = 0xAA;
    plug(script);
    EXPECT_TRUE(connectProbe(true));
    EXPECT_EQ(commandsStartingWith(0x2B, 0x00).size(), 1u) << "no second flag packet";
}

struct VoltageCase {
    const char* what;
    uint8_t probeVoltage;
    bool first;
    int dontAsk;
    int level;
    std::vector<std::string> dialog;  // empty: no dialog expected
    uint8_t written;
    int levelAfter;
};

TEST_F(ConnectTest, ioVoltageIsChosenAndWrittenByTheRules) {
    const VoltageCase cases[] = {
        {"first connect, don't ask: the probe's own", 0x23, true, 1, 1, {}, 0x23, 2},
        {"bits 4 and 6 are cleared, bit 5 set", 0x53, true, 1, 1, {}, 0x23, 2},
        {"low bits 8 take the option's level", 0x28, true, 1, 2, {}, 0x23, 2},
        {"reconnect uses the option's level", 0x23, false, 1, 4, {}, 0x25, 4},
        {"question mode takes the chosen radio", 0x23, true, 0, 1, {"5096 click", "ok"}, 0x24, 3},
        {"question mode preselects the probe's code", 0x33, true, 0, 1, {"ok"}, 0x23, 2},
    };
    for (const VoltageCase& c : cases) {
        restart();
        platform::ui::ScriptFrontend frontend;
        platform::ui::setFrontend(&frontend);
        if (!c.dialog.empty()) frontend.expect(c.dialog);
        ProbeScript script;
        script.voltage = c.probeVoltage;
        plug(script);
        ASSERT_TRUE(openProbe());
        settings().voltageDontAsk = c.dontAsk;
        settings().voltageLevel = c.level;
        EXPECT_TRUE(selectIoVoltage(c.first)) << c.what;
        const auto writes = commandsStartingWith(0x24, 0x01);
        ASSERT_EQ(writes.size(), 1u) << c.what;
        EXPECT_EQ(writes[0][2], c.written) << c.what;
        EXPECT_EQ(settings().voltageLevel, c.levelAfter) << c.what;
        EXPECT_EQ(frontend.modalRuns(), c.dialog.empty() ? 0u : 1u) << c.what;
        EXPECT_TRUE(frontend.errors().empty()) << c.what;
        platform::ui::setFrontend(&dialogs);
    }
}

// Records what the voltage dialog shows when it opens, then presses OK.
class VoltageDialogSpy : public platform::ui::Frontend {
  public:
    void runModal(platform::ui::Dialog& dialog) override {
        dontAskVisible.push_back(dialog.visible(IDC_VOLTAGE_DONT_ASK));
        noteVisible.push_back(dialog.visible(IDC_VOLTAGE_NOTE));
        dialog.userOk();
    }
    std::vector<bool> dontAskVisible;
    std::vector<bool> noteVisible;
};

TEST_F(ConnectTest, dontAskBoxShowsAtConnectOnlyAfterAdvanceWasUsed) {
    VoltageDialogSpy spy;
    platform::ui::setFrontend(&spy);
    askIoVoltage(2);
    runIoVoltageSettings();
    askIoVoltage(2);
    EXPECT_EQ(spy.dontAskVisible, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(spy.noteVisible, (std::vector<bool>{true, false, false}));
}

struct CapabilityCase {
    const char* what;
    uint8_t index;
    uint8_t value;
    uint32_t hwBreakpoints;
    bool opcode, trace, autoIncrement, bankBit;
    uint32_t traceEnd, traceSize;
};

TEST_F(ConnectTest, capabilityRecordDecodes) {
    const CapabilityCase cases[] = {
        {"nothing set", 0, 0x00, 1, false, false, false, false, 0, 128},
        {"c0 bit 3: two comparators", 0, 0x08, 2, false, false, false, false, 0, 128},
        {"c0 bit 1: opcode breakpoints", 0, 0x02, 1, true, false, false, false, 0, 128},
        {"c0 bit 7: trace", 0, 0x80, 1, false, true, false, false, 0, 128},
        {"c3 0x1C: eight comparators", 3, 0x1C, 8, false, false, false, false, 0, 128},
        {"c6: trace area end", 6, 0xFF, 1, false, false, false, false, 127 * 1024, 128},
        {"c7 e=6", 7, 6 << 2, 1, false, false, false, false, 0, 8192},
        {"c7 e=7", 7, 7 << 2, 1, false, false, false, false, 0, 16384},
        {"c7 e=15", 7, 0x3C, 1, false, false, false, false, 0, 16384},
        {"c8 bit 1: auto increment", 8, 0x02, 1, false, false, true, false, 0, 128},
        {"c20 bit 0: bank address bit", 20, 0x01, 1, false, false, false, true, 0, 128},
    };
    for (const CapabilityCase& c : cases) {
        ipCaps() = IpCapabilities{};
        uint8_t record[21] = {};
        record[c.index] = c.value;
        decodeCapabilityRecord(record);
        const IpCapabilities& caps = ipCaps();
        EXPECT_EQ(caps.hwBreakpointCount, c.hwBreakpoints) << c.what;
        EXPECT_EQ(caps.opcodeBreakpoints, c.opcode) << c.what;
        EXPECT_EQ(caps.traceAvailable, c.trace) << c.what;
        EXPECT_EQ(caps.autoIncrement, c.autoIncrement) << c.what;
        EXPECT_EQ(caps.bankAddressBit, c.bankBit) << c.what;
        EXPECT_EQ(caps.traceAreaEnd, c.traceEnd) << c.what;
        EXPECT_EQ(caps.traceBufferSize, c.traceSize) << c.what;
    }
}

}  // namespace
}  // namespace telvora
