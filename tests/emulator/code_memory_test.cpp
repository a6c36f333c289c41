// Code streams, the flash controller and the blank check, as the host drives
// them: SFR writes by packet, then an address and raw bytes on pipe 02.

#include <gtest/gtest.h>

#include "probe_test_util.h"

namespace emulator::test {
namespace {

constexpr uint8_t kWrite = 0xA5;
constexpr uint8_t kChipErase = 0x5A;
constexpr uint8_t kSectorErase = 0x3C;

Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed + (i >> 8)) & 0xFF);
    return b;
}

void writeSfr(ProbeEngine& p, uint8_t address, uint8_t value) {
    exchange(p, {0x0A, address, 1, value});
}

void streamTo(ProbeEngine& p, uint32_t address, const Bytes& data, size_t piece = 4096) {
    exchange(p, {0x20, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)});
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t n = std::min(piece, data.size() - at);
        p.bulk(data.data() + at, n);
        p.advance(10);  // the host's pause after each piece: the flash finishes it
    }
}

Bytes readCode(ProbeEngine& p, uint32_t address, size_t n) {
    Bytes out;
    while (out.size() < n) {
        const uint8_t c = static_cast<uint8_t>(std::min<size_t>(64, n - out.size()));
        const uint32_t a = address + static_cast<uint32_t>(out.size());
        Bytes r = exchange(p, {0x0B, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), c});
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST(CodeStream, seventyThousandBytesLandAtTheirAddresses) {
    // Code RAM over 192 KB: the stream crosses 64 KB boundaries as a 24-bit address.
    for (InterfaceKind kind : {InterfaceKind::WBUS, InterfaceKind::JTAG, InterfaceKind::YBUS}) {
        ProbeConfig config = ramConfig(kind);
        config.codeRamSize = 0x30000;
        config.flashSize = 0;
        ProbeEngine probe{config};
        if (kind == InterfaceKind::YBUS) writeSfr(probe, 0x86, 0x10);  // AU
        const Bytes data = pattern(70000, static_cast<uint32_t>(kind));
        streamTo(probe, 0x00F000, data, 1024);
        EXPECT_EQ(readCode(probe, 0x00F000, data.size()), data);
        EXPECT_EQ(readCode(probe, 0x00EFFF, 1), Bytes{0x00});
    }
}

TEST(CodeStream, ybusWithoutIncrementWritesOneAddress) {
    ProbeEngine probe{ramConfig(InterfaceKind::YBUS)};
    writeSfr(probe, 0x86, 0x00);  // AU off, as for an IP without auto-increment
    streamTo(probe, 0x100, {1, 2, 3});
    EXPECT_EQ(readCode(probe, 0x100, 2), (Bytes{3, 0}));
    probe.command(Bytes{0x21, 0x06, 0x01}.data(), 3);  // the probe steps the address
    streamTo(probe, 0x200, {1, 2, 3});
    EXPECT_EQ(readCode(probe, 0x200, 3), (Bytes{1, 2, 3}));
}

// An IP that reports auto-increment steps from power-on, with nothing set up,
// and a CPU reset does not take that away.
TEST(CodeStream, ybusIpWithAutoIncrementStepsFromPowerOnAndAfterReset) {
    ProbeEngine probe{ramConfig(InterfaceKind::YBUS)};
    streamTo(probe, 0x100, {1, 2, 3});
    EXPECT_EQ(readCode(probe, 0x100, 3), (Bytes{1, 2, 3}));
    exchange(probe, {0x14});
    streamTo(probe, 0x200, {4, 5, 6});
    EXPECT_EQ(readCode(probe, 0x200, 3), (Bytes{4, 5, 6}));
}

class Flash : public ::testing::Test {
  protected:
    Flash() : probe(makeConfig()) { writeSfr(probe, 0x86, 0x10); }
    static ProbeConfig makeConfig() {
        ProbeConfig c;
        c.sectorSize = 512;
        return c;
    }
    void program(uint32_t address, const Bytes& data) {
        writeSfr(probe, 0x87, 0x10);
        writeSfr(probe, 0x9A, kWrite);
        streamTo(probe, address, data);
        writeSfr(probe, 0x87, 0x00);
    }
    void eraseSector(uint32_t address) {
        writeSfr(probe, 0x87, 0x10);
        writeSfr(probe, 0x9A, kSectorErase);
        streamTo(probe, address + 3, {0xFF});
        writeSfr(probe, 0x87, 0x00);
    }
    ProbeEngine probe;
};

TEST_F(Flash, programmingOnlyClearsBits) {
    program(0x1000, {0xF0, 0x0F, 0xAA});
    EXPECT_EQ(readCode(probe, 0x1000, 3), (Bytes{0xF0, 0x0F, 0xAA}));
    program(0x1000, {0x0F, 0xFF, 0x55});  // over unerased flash: verification would fail
    EXPECT_EQ(readCode(probe, 0x1000, 3), (Bytes{0x00, 0x0F, 0x00}));
}

TEST(FlashBlankZero, programmingOnlySetsBits) {
    ProbeConfig config;
    config.blankValue = 0x00;
    ProbeEngine probe{config};
    writeSfr(probe, 0x86, 0x10);
    writeSfr(probe, 0x87, 0x10);
    writeSfr(probe, 0x9A, kWrite);
    streamTo(probe, 0x0400, {0xF0, 0x0F});
    streamTo(probe, 0x0400, {0x0F, 0x00});
    EXPECT_EQ(readCode(probe, 0x0400, 3), (Bytes{0xFF, 0x0F, 0x00}));
}

TEST_F(Flash, writesWhileTheArrayIsBusyAreIgnored) {
    writeSfr(probe, 0x87, 0x10);
    writeSfr(probe, 0x9A, kWrite);
    exchange(probe, {0x20, 0, 0x30, 0});
    const Bytes chunk = pattern(1024, 3);
    probe.bulk(chunk.data(), chunk.size());
    probe.bulk(chunk.data(), 4);  // no pause: the array still programs the chunk
    EXPECT_EQ(probe.chip().codeMemory().ignoredWhileBusy(), 4u);
    EXPECT_EQ(readCode(probe, 0x3400, 4), Bytes(4, 0xFF));
    probe.advance(9);  // 1024 bytes take 8.2 ms: inside the algorithm's 10 ms
    exchange(probe, {0x20, 0, 0x34, 0});
    probe.bulk(chunk.data(), 4);
    EXPECT_EQ(readCode(probe, 0x3400, 4), Bytes(chunk.begin(), chunk.begin() + 4));
    EXPECT_EQ(readCode(probe, 0x3000, 1024), chunk);
}

TEST_F(Flash, writesNeedCommandAndWriteEnable) {
    writeSfr(probe, 0x9A, kWrite);  // PWE clear
    streamTo(probe, 0x2000, {0x12});
    writeSfr(probe, 0x87, 0x10);
    writeSfr(probe, 0x9A, 0x00);  // no command
    streamTo(probe, 0x2001, {0x34});
    EXPECT_EQ(readCode(probe, 0x2000, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(Flash, sectorEraseClearsOnlyItsSector) {
    const Bytes data = pattern(0x20, 1);
    program(0x01F0, data);  // straddles sectors 0 and 1
    eraseSector(0x0200);
    EXPECT_EQ(readCode(probe, 0x01F0, 0x10), Bytes(data.begin(), data.begin() + 0x10));
    EXPECT_EQ(readCode(probe, 0x0200, 0x10), Bytes(0x10, 0xFF));
}

TEST_F(Flash, chipEraseNeedsNoWriteEnableAndClearsAllBlocks) {
    program(0x0000, {1, 2});
    program(0xFFF0, {3, 4});
    writeSfr(probe, 0x9A, kChipErase);
    streamTo(probe, 0x0003, {0xFF});
    EXPECT_EQ(readCode(probe, 0x0000, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(readCode(probe, 0xFFF0, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(Flash, blankCheckReportsFirstFailingAddress) {
    program(0x0810, {0x00});
    // Long form: start, exclusive end, blank value; r0 is the failing byte.
    EXPECT_EQ(exchange(probe, {0x28, 0, 0x08, 0, 0, 0x10, 0, 0xFF, 0, 0, 1}),
              (Bytes{0x00, 0x10, 0x08, 0}));
    EXPECT_EQ(exchange(probe, {0x28, 0, 0x08, 0x11, 0, 0x10, 0, 0xFF, 0, 0, 1}),
              (Bytes{0xFF, 0, 0x10, 0}));
    // Short form compares with 0x00: erased 0xFF flash fails at once.
    EXPECT_EQ(exchange(probe, {0x28, 0, 0x08, 0x10, 0, 0x08, 0}), (Bytes{0xFF, 0x11, 0x08, 0}));
}

TEST(BankedFlash, bankSwitchMovesTheWindow) {
    ProbeConfig config;
    config.flashSize = 0x20000;  // common area + banks 0..2
    ProbeEngine probe{config};
    writeSfr(probe, 0x86, 0x10);
    writeSfr(probe, 0x87, 0x10);
    writeSfr(probe, 0x9A, kWrite);
    for (uint8_t bank = 0; bank < 3; ++bank) {
        writeSfr(probe, 0x94, bank);
        streamTo(probe, 0x8000, {uint8_t(0xB0 + bank)});
    }
    for (uint8_t bank = 0; bank < 3; ++bank) {
        writeSfr(probe, 0x94, bank);
        EXPECT_EQ(readCode(probe, 0x8000, 1), Bytes{uint8_t(0xB0 + bank)});
        EXPECT_EQ(probe.chip().cpu().code(0x8000), 0xB0 + bank) << "CPU sees the same bank";
    }
    EXPECT_EQ(probe.chip().codeMemory().read(0x18000), 0xB2);
}

TEST(ReadStream, sendsBlocksUntilEnded) {
    ProbeEngine probe{ramConfig()};
    const Bytes data = pattern(6000, 9);
    loadProgram(probe, 0x0100, data);
    probe.command(Bytes{0x22, 0, 0x01, 0x00}.data(), 4);
    Bytes got, block;
    while (got.size() < data.size() && probe.nextReply(block)) {
        EXPECT_EQ(block.size(), 4096u);
        got.insert(got.end(), block.begin(), block.end());
    }
    got.resize(data.size());
    EXPECT_EQ(got, data);
    probe.command(Bytes{0x23}.data(), 1);
    EXPECT_FALSE(probe.nextReply(block));
    // A host that starts over with the link configuration ends a stream it left running.
    probe.command(Bytes{0x22, 0, 0, 0}.data(), 4);
    EXPECT_EQ(exchange(probe, {0x01, 2, 0, 0, 0, 0, 3, 0}).size(), 9u);
    EXPECT_FALSE(probe.nextReply(block));
}

}  // namespace
}  // namespace emulator::test
