// tarn-emu's command line: every option lands in the configuration, bad
// values are refused with a message that names the option.

#include "emulator/options.h"

#include <gtest/gtest.h>

namespace emulator {
namespace {

DaemonOptions parse(const std::vector<std::string>& args) {
    DaemonOptions options;
    std::string error;
    EXPECT_TRUE(parseDaemonOptions(args, options, error)) << error;
    return options;
}

TEST(DaemonOptions, valuesReachTheConfiguration) {
    const DaemonOptions o = parse({"--folder",
                                   "p1",
                                   "--interface=jtag",
                                   "--firmware",
                                   "3.11",
                                   "--kind",
                                   "X",
                                   "--probe-id",
                                   "0x12345678",
                                   "--voltage",
                                   "0x25",
                                   "--flag",
                                   "2",
                                   "--ip-version",
                                   "0x32,0x39,4",
                                   "--comparators",
                                   "8",
                                   "--no-opcode-breakpoints",
                                   "--trace-size",
                                   "0",
                                   "--bank-address-bit",
                                   "--mode24",
                                   "--running",
                                   "--flash-size",
                                   "0x20000",
                                   "--sector-size",
                                   "1024",
                                   "--blank",
                                   "0",
                                   "--commands",
                                   "1,2,3",
                                   "--code-ram",
                                   "0x10000,0x8000",
                                   "--speed",
                                   "50",
                                   "--lose-link-after",
                                   "7",
                                   "--held",
                                   "--no-ip",
                                   "--verbose"});
    const ProbeConfig& p = o.probe;
    EXPECT_EQ(o.folder, "p1");
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(p.interface, InterfaceKind::JTAG);
    EXPECT_EQ(p.firmwareVersion, "3.11");
    EXPECT_EQ(p.probeKind, 'X');
    EXPECT_EQ(p.probeId, 0x12345678u);
    EXPECT_EQ(p.ioVoltage, 0x25);
    EXPECT_EQ(p.probeFlag, 2);
    EXPECT_EQ(p.ipVersion[1], 0x39);
    EXPECT_EQ(p.comparatorCount, 8);
    EXPECT_FALSE(p.opcodeBreakpoints);
    EXPECT_FALSE(p.tracePresent);
    EXPECT_TRUE(p.bankAddressBit);
    EXPECT_TRUE(p.mode24);
    EXPECT_TRUE(p.runAtPowerOn);
    EXPECT_EQ(p.flashSize, 0x20000u);
    EXPECT_EQ(p.sectorSize, 1024u);
    EXPECT_EQ(p.blankValue, 0x00);
    EXPECT_EQ(p.sectorEraseCommand, 3);
    EXPECT_EQ(p.codeRamBase, 0x10000u);
    EXPECT_EQ(p.codeRamSize, 0x8000u);
    EXPECT_EQ(p.instructionsPerMs, 50u);
    EXPECT_EQ(p.faults.loseLinkAfter, 7);
    EXPECT_TRUE(p.faults.heldByOther);
    EXPECT_TRUE(p.faults.noIp);
}

TEST(DaemonOptions, badInputIsRefusedByName) {
    const std::vector<std::vector<std::string>> cases = {
        {"--interface", "spi"},
        {"--firmware", "3"},
        {"--comparators", "9"},
        {"--trace-size", "300"},
        {"--blank", "0x7F"},
        {"--voltage", "256"},
        {"--ip-version", "1,2"},
        {"--code-ram", "1"},
        {"--speed", "-1"},
        {"--sector-size", "0"},
        {"--folder"},
        {"--held=1"},
        {"--nonsense"},
        {"--probe-id", "12abc"},
    };
    for (const auto& args : cases) {
        DaemonOptions options;
        std::string error;
        EXPECT_FALSE(parseDaemonOptions(args, options, error)) << args[0];
        EXPECT_NE(error.find(args[0].substr(0, args[0].find('='))), std::string::npos) << error;
    }
}

TEST(DaemonOptions, usageListsEveryOption) {
    const std::string usage = daemonUsage("tarn-emu", "/tmp/tlv-usb-0");
    for (const char* name : {"--interface", "--firmware", "--hex", "--held", "--verbose"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace emulator
