// Session lifecycle end to end: a recording host, the driver's exports and
// the emulated probe on the virtual clock.

#include "driver/session/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/link/link.h"
#include "driver/session/state.h"
#include "driver_host_fixture.h"
#include "emulator/probe.h"

namespace telvora {
namespace {

using testing::RecordingHost;

class SessionTest : public testing::DriverStateFixture {
  protected:
    void plug(emulator::ProbeConfig config = {}) {
        probe = emulator::EmulatedProbe::create(config, clock);
        ASSERT_NE(probe, nullptr);
        probe->setLogger([this](const std::string& line) {
            if (line.rfind("-> ", 0) == 0) packets.push_back(line.substr(3));
        });
        probe->plug();
    }
    void TearDown() override {
        if (probe) probe->unplug();
        probe.reset();
        DriverStateFixture::TearDown();
    }
    uint32_t start(const char* options = "") {
        host.setOptions(options);
        host.handOver();
        return AG_Init(AG_INIT_START, nullptr);
    }
    size_t sent(uint8_t code) const {
        char prefix[4];
        std::snprintf(prefix, sizeof prefix, "%02X ", code);
        size_t n = 0;
        for (const std::string& p : packets) n += p.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<uint32_t> features() {
        std::vector<uint32_t> bits;
        for (uint16_t code = AG_INIT_FEATURE_FIRST; code <= AG_INIT_FEATURE_LAST; ++code)
            bits.push_back(AG_Init(code, nullptr));
        return bits;
    }

    RecordingHost host;
    std::shared_ptr<emulator::EmulatedProbe> probe;
    std::vector<std::string> packets;
};

TEST_F(SessionTest, startInitialisesTheTargetAndReportsTheIpVersion) {
    plug();
    ASSERT_EQ(start(), 0u);
    EXPECT_EQ(host.output, "Quillo target initialized.\nIp core version: 4.50\n");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"U $\n", "U $\n"}))
        << "the start's reset and the start itself each ask for U $";
    EXPECT_EQ(sent(0x14), 2u) << "one reset in the connect, one in the start's reset";
    EXPECT_TRUE(usbIo().isOpen());
    EXPECT_EQ(ipCaps().hwBreakpointCount, 4u);
    EXPECT_TRUE(ipCaps().opcodeBreakpoints);
    EXPECT_TRUE(ipCaps().traceAvailable);
    EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(SessionTest, featureQueriesAnswerFromTheFeatureWord) {
    plug();
    host.handOver();
    EXPECT_EQ(features(), std::vector<uint32_t>(7, 0)) << "before a start";
    ASSERT_EQ(start(), 0u);
    EXPECT_EQ(features(), (std::vector<uint32_t>{1, 0, 1, 0, 0, 0, 0}));
}

TEST_F(SessionTest, menuOffersHardwareTraceOnlyWhenTheIpHasIt) {
    for (bool trace : {true, false}) {
        resetAll();
        emulator::ProbeConfig config;
        config.tracePresent = trace;
        plug(config);
        ASSERT_EQ(start(), 0u);
        AgdiMenuEntry* menu = nullptr;
        EXPECT_EQ(AG_Init(AG_INIT_MENU, &menu), 0u);
        ASSERT_NE(menu, nullptr);
        EXPECT_STREQ(menu[0].label, "Target Settings");
        EXPECT_STREQ(menu[1].label, "Refresh Windows");
        EXPECT_EQ(menu[2].kind, trace ? AG_MENU_ITEM : AG_MENU_END) << trace;
        EXPECT_EQ(AG_Init(AG_INIT_FEATURE_FIRST + 2, nullptr), trace ? 1u : 0u);
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
    }
}

TEST_F(SessionTest, hotAttachSendsNoResetAtStartNorAtTheNextReset) {
    plug();
    ASSERT_EQ(start("-H1"), 0u);
    EXPECT_EQ(sent(0x14), 0u);
    EXPECT_EQ(sent(0x27), 1u);
    AG_Init(AG_INIT_RESET, nullptr);
    EXPECT_EQ(sent(0x14), 0u) << "the first reset after a hot attach is skipped";
    AG_Init(AG_INIT_RESET, nullptr);
    EXPECT_EQ(sent(0x14), 1u);
    EXPECT_EQ(host.commands.size(), 3u) << "each reset asks for U $";
}

TEST_F(SessionTest, contiguousModeIsReportedOnlyForA24BitDevice) {
    const struct {
        const char* device;
        uint32_t cell;
    } cases[] = {{"TLV80390", 1}, {"TLV8051", 0}};
    for (const auto& c : cases) {
        resetAll();
        emulator::ProbeConfig config;
        config.mode24 = true;
        plug(config);
        std::snprintf(host.project.deviceName, sizeof host.project.deviceName, "%s", c.device);
        ASSERT_EQ(start(), 0u) << c.device;
        EXPECT_EQ(AG_AllReg(AG_ALLREG_REFRESH, nullptr), AG_OK) << c.device;
        uint32_t cell = 0;
        EXPECT_EQ(AG_Init(AG_INIT_CONTIGUOUS_MODE, &cell), 0u);
        EXPECT_EQ(cell, c.cell) << c.device;
        EXPECT_EQ(session().flatMode, c.cell == 1) << c.device;
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
    }
}

TEST_F(SessionTest, hotAttachTakesThePcOfTheRunningCpu) {
    plug();
    probe->withChip([](emulator::Chip& chip) {
        chip.setPc(0x1234);
        return 0;
    });
    ASSERT_EQ(start("-H1"), 0u);
    EXPECT_EQ(host.pc, 0xFF001234u);
}

TEST_F(SessionTest, noPacketAfterTheEndWhateverExportFollows) {
    plug();
    ASSERT_EQ(start("-A1"), 0u);
    EXPECT_EQ(AG_Init(AG_INIT_END, nullptr), 0u);
    EXPECT_FALSE(usbIo().isOpen());
    EXPECT_EQ(sent(0x24) >= 1, true);
    EXPECT_EQ(packets.back().rfind("24 02 00", 0), 0u) << "the probe is released last";
    const size_t packetsAtEnd = packets.size();

    uint8_t buffer[16] = {};
    AgdiAddress address{};
    address.address = 0xFF000000;
    uint32_t until = 0x100;
    AgdiRegValue value{};
    AgdiBreakpoint bp{};
    EXPECT_EQ(AG_MemAcc(AG_MEM_READ, buffer, &address, sizeof buffer), AG_REFUSED);
    EXPECT_EQ(AG_MemAtt(AG_MEMATT_SET, 0, &address), AG_REFUSED);
    EXPECT_EQ(AG_RegAcc(AG_REG_READ, 0, &value), AG_REFUSED);
    EXPECT_EQ(AG_AllReg(AG_ALLREG_REFRESH, nullptr), AG_REFUSED);
    EXPECT_EQ(AG_GoStep(AG_GO_UNTIL, 0, &until), 0u);
    EXPECT_EQ(AG_BpInfo(1, &until), 0u);
    EXPECT_EQ(AG_BreakFunc(1, 0, &until, &bp), nullptr);
    EXPECT_EQ(AG_Serial(AG_SERIAL_OUTPUT, 1, 2, 3), 0u);
    EXPECT_EQ(AG_HistFunc(AG_HIST_COUNT, 0, 0), 0u);
    AG_Init(AG_INIT_RESET, nullptr);
    AG_Init(AG_INIT_END, nullptr);
    EXPECT_EQ(packets.size(), packetsAtEnd);
    EXPECT_EQ(host.stopRequests, 0) << "an ended session is not stopped again";
}

TEST_F(SessionTest, runCpuAtTheEndClearsComparatorsAndRuns) {
    plug();
    ASSERT_EQ(start("-A1"), 0u);
    packets.clear();
    AG_Init(AG_INIT_END, nullptr);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].rfind("12 00 00", 0), 0u);
    EXPECT_EQ(packets[1], "02 ");
    EXPECT_EQ(packets[2], "24 02 00 ");
}

TEST_F(SessionTest, endWritesTheOptionStringIntoTheProject) {
    plug();
    ASSERT_EQ(start("-H0 -R12.5 -T2"), 0u);
    AG_Init(AG_INIT_END, nullptr);
    EXPECT_EQ(std::string(host.project.options).rfind("-O2 -R12.500 -W0 -L1, -U5,", 0), 0u)
        << host.project.options;
}

struct StartFailure {
    const char* what;
    void (*change)(emulator::ProbeConfig&);
    const char* box;
};

TEST_F(SessionTest, failedStartsCloseTheLinkAndReportOne) {
    const StartFailure cases[] = {
        {"silent probe", [](emulator::ProbeConfig& c) { c.faults.silent = true; }, nullptr},
        {"held by another program", [](emulator::ProbeConfig& c) { c.faults.heldByOther = true; },
         nullptr},
        {"no debug IP", [](emulator::ProbeConfig& c) { c.faults.noIp = true; }, nullptr},
        {"link lost during connect", [](emulator::ProbeConfig& c) { c.faults.loseLinkAfter = 6; },
         nullptr},
        {"link lost at the start's reset",
         [](emulator::ProbeConfig& c) { c.faults.loseLinkAfter = 24; },
         "No connection with debug IP.\nPlease check YBUS connection between TARN and debug IP"},
        {"broken firmware", [](emulator::ProbeConfig& c) { c.probeFlag = 0; },
         "There is some error in TARN2 firmware. Please run Quillo Software to update TARN "
         "firmware."},
        {"programmer", [](emulator::ProbeConfig& c) { c.probeKind = 'X'; },
         "TARN PROGRAMMER cannot be used as debugger."},
        {"old probe for a new IP",
         [](emulator::ProbeConfig& c) {
             c.firmwareVersion = "3.11";
             c.ipVersion[2] = 0x32;
         },
         "Your CPU needs TARN2 v3.12 or higher.\n"},
    };
    for (const StartFailure& c : cases) {
        resetAll();
        platform::ui::ScriptedResponder local;
        platform::ui::ResponderScope scope(local);
        emulator::ProbeConfig config;
        c.change(config);
        plug(config);
        host.output.clear();
        EXPECT_EQ(start(), 1u) << c.what;
        EXPECT_FALSE(usbIo().isOpen()) << c.what;
        EXPECT_FALSE(memoryMapsCreated()) << c.what;
        EXPECT_EQ(host.stopRequests, 0) << c.what << ": a failed start needs no stop";
        if (c.box != nullptr) {
            ASSERT_EQ(local.asked().size(), 1u) << c.what;
            EXPECT_EQ(local.asked()[0].text, c.box) << c.what;
        } else {
            EXPECT_TRUE(local.asked().empty()) << c.what;
        }
        probe->unplug();
    }
}

TEST_F(SessionTest, oldProbeShowsAVersionLineWithoutANumber) {
    emulator::ProbeConfig config;
    config.firmwareVersion = "3.11";
    config.ipVersion[2] = 0x32;
    plug(config);
    EXPECT_EQ(start(), 1u);
    EXPECT_EQ(host.output, "Quillo target initialized.\nIp core version: \n");
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].caption, "Connection error");
}

struct VersionCase {
    const char* what;
    const char* options;
    emulator::InterfaceKind interface;
    const char* firmware;
    uint8_t i0, i2;
    uint32_t probeId;
    const char* line;
};

TEST_F(SessionTest, versionLineFollowsInterfaceFirmwareAndIp) {
    const VersionCase cases[] = {
        {"JTAG shows both numbers", "-T1", emulator::InterfaceKind::JTAG, "3.00", 0x07, 0x03, 1,
         "Ip core version: 3.07\n"},
        {"new probe, new IP", "", emulator::InterfaceKind::YBUS, "3.12", 0x32, 0x04, 1,
         "Ip core version: 4.50\n"},
        {"small i0 shows one number", "", emulator::InterfaceKind::YBUS, "4.02", 0x03, 0x02, 1,
         "Ip core version: 3\n"},
        {"OEM banner", "", emulator::InterfaceKind::YBUS, "4.02", 0x32, 0x04, 0x59425553,
         "Ip core version: 4.50\nTelvora- YBUS-OEM TARN \n"},
    };
    for (const VersionCase& c : cases) {
        resetAll();
        emulator::ProbeConfig config;
        config.interface = c.interface;
        config.firmwareVersion = c.firmware;
        config.ipVersion[0] = c.i0;
        config.ipVersion[2] = c.i2;
        config.probeId = c.probeId;
        plug(config);
        host.output.clear();
        EXPECT_EQ(start(c.options), 0u) << c.what;
        EXPECT_EQ(host.output, std::string("Quillo target initialized.\n") + c.line) << c.what;
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
    }
}

TEST_F(SessionTest, wbusAndTargetWordsLimitTheComparators) {
    const struct {
        const char* options;
        emulator::InterfaceKind interface;
        const char* words;
        uint32_t comparators;
        bool opcode;
    } cases[] = {
        {"", emulator::InterfaceKind::YBUS, "", 4, true},
        {"-T0", emulator::InterfaceKind::WBUS, "", 1, false},
        {"", emulator::InterfaceKind::YBUS, "-ONE_PC", 1, true},
        {"", emulator::InterfaceKind::YBUS, "-no_o", 4, false},
        {"", emulator::InterfaceKind::YBUS, "-n", 4, false},
    };
    for (const auto& c : cases) {
        resetAll();
        emulator::ProbeConfig config;
        config.interface = c.interface;
        plug(config);
        std::snprintf(host.project.targetArgs, sizeof host.project.targetArgs, "%s", c.words);
        ASSERT_EQ(start(c.options), 0u) << c.options << c.words;
        EXPECT_EQ(ipCaps().hwBreakpointCount, c.comparators) << c.options << c.words;
        EXPECT_EQ(ipCaps().opcodeBreakpoints, c.opcode) << c.options << c.words;
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
    }
}

TEST_F(SessionTest, lostLinkEndsTheSessionThroughTheHostOnce) {
    plug();
    ASSERT_EQ(start(), 0u);
    const int started = static_cast<int>(packets.size());
    probe->unplug();
    resetAll();
    emulator::ProbeConfig config;
    config.faults.loseLinkAfter = started;
    plug(config);
    packets.clear();
    ASSERT_EQ(start(), 0u);

    AG_Init(AG_INIT_RESET, nullptr);
    EXPECT_TRUE(session().linkLost);
    EXPECT_FALSE(usbIo().isOpen());
    EXPECT_EQ(host.stopRequests, 1);
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text,
              "No connection with debug IP.\nPlease check YBUS connection between TARN and debug "
              "IP");

    uint8_t buffer[4];
    AgdiAddress address{};
    EXPECT_EQ(AG_MemAcc(AG_MEM_READ, buffer, &address, sizeof buffer), AG_REFUSED);
    EXPECT_EQ(host.stopRequests, 1);
}

TEST_F(SessionTest, startWithoutAProjectRecordUsesTheDefaults) {
    plug();
    AG_Init(AG_INIT_MAIN_WINDOW, &host.window);
    AG_Init(AG_INIT_USER_MESSAGE, reinterpret_cast<void*>(uintptr_t{0x400}));
    EXPECT_EQ(AG_Init(AG_INIT_START, nullptr), 0u);
    EXPECT_EQ(host.output, "Quillo target initialized.\nIp core version: 4.50\n");
    EXPECT_FALSE(session().flatMode);
    EXPECT_EQ(AG_Init(AG_INIT_END, nullptr), 0u);
    EXPECT_FALSE(usbIo().isOpen());
}

TEST(TargetWords, eachWordSelectsTheFirstNameItIsAPrefixOf) {
    const struct {
        const char* text;
        bool noOpcode, noPc, onePc;
    } cases[] = {
        {"", false, false, false},           {"-no_opcode", true, false, false},
        {"NO_P", false, true, false},        {"  -o \t-n ", true, false, true},
        {"no_pcx", false, false, false},     {"-", false, false, false},
        {"one_pc no_pc", false, true, true},
    };
    for (const auto& c : cases) {
        const TargetWords w = parseTargetWords(c.text);
        EXPECT_EQ(w.noOpcode, c.noOpcode) << c.text;
        EXPECT_EQ(w.noPc, c.noPc) << c.text;
        EXPECT_EQ(w.onePc, c.onePc) << c.text;
    }
}

TEST_F(SessionTest, configurationCallsAnswerByCode) {
    EXPECT_EQ(EnumUv351(&host.project, 1), 0u);
    EXPECT_EQ(telvora::host().project, nullptr) << "a code other than 2 keeps nothing";
    host.setOptions("-T0 -R4");
    EXPECT_EQ(EnumUv351(&host.project, AG_ENUM_READ_PROJECT), 8051u);
    EXPECT_EQ(settings().interfaceType, INTERFACE_WBUS);
    EXPECT_FLOAT_EQ(settings().clockMHz, 4.0f);

    // An option field filled to its last byte, with no end, is read within it.
    for (size_t i = 0; i < sizeof host.project.options; ++i)
        host.project.options[i] = "-L0 "[i % 4];
    host.project.projectFolder = nullptr;
    EXPECT_EQ(EnumUv351(&host.project, AG_ENUM_READ_PROJECT), 8051u);
    EXPECT_EQ(settings().downloadAtStart, 0);

    AgdiSetupRecord record{};
    EXPECT_EQ(DllUv3Cap(AG_CAP_TARGET, &record), 8051u);
    EXPECT_EQ(DllUv3Cap(AG_CAP_PRESENT, &record), 1u);
    EXPECT_EQ(DllUv3Cap(7, &record), 0u);
}

}  // namespace
}  // namespace telvora
