// Memory and registers end to end: the exports against the emulated probe,
// with a program built by SDCC loaded the way the IDE loads one.

#include <cstdio>
#include <filesystem>

#include "cpu51/ihex.h"
#include "emulator/probe.h"
#include "tests/driver/address_tags.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

namespace fs = std::filesystem;

fs::path buildDirectory() {
    if (const char* dir = std::getenv("TLV_BUILD_DIR")) return dir;
    // build/tests/driver/<binary>
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

// The first SDCC example the build produced.
fs::path exampleHex() {
    const fs::path dir = buildDirectory() / "examples";
    std::error_code ec;
    for (const char* name : {"hello.ihx", "sieve.ihx", "crc.ihx", "timer.ihx"})
        if (fs::exists(dir / name, ec)) return dir / name;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".ihx") return entry.path();
    return {};
}

class MemoryEmulatedTest : public DriverStateFixture {
  protected:
    void startSessionWith(const char* options, emulator::ProbeConfig config = {}) {
        config.codeRamBase = 0;
        config.codeRamSize = 0x10000;
        probe = emulator::EmulatedProbe::create(config, clock);
        ASSERT_NE(probe, nullptr);
        probe->plug();
        hostIde.setOptions(options);
        hostIde.handOver();
        ASSERT_EQ(AG_Init(AG_INIT_START, nullptr), 0u) << hostIde.output;
    }
    void TearDown() override {
        AG_Init(AG_INIT_END, nullptr);
        if (probe) probe->unplug();  // before the registry lets go of it
        probe.reset();
        DriverStateFixture::TearDown();
    }

    RecordingHost hostIde;
    std::shared_ptr<emulator::EmulatedProbe> probe;
};

TEST_F(MemoryEmulatedTest, loadedProgramIsUploadedIntoRamAndReadsBackThroughCodeSpace) {
    const fs::path hexPath = exampleHex();
    if (hexPath.empty()) GTEST_SKIP() << "no SDCC example under " << buildDirectory() / "examples";
    cpu51::HexImage image;
    cpu51::HexError error;
    ASSERT_TRUE(cpu51::readHexFile(hexPath.string(), image, error)) << error.message;
    ASSERT_GT(image.byteCount(), 0u);

    startSessionWith("-U3 -L1 -C1 -S1");
    for (const cpu51::HexChunk& chunk : image.chunks) {
        AgdiAddress record{};
        record.address = kCode | chunk.address;
        std::vector<uint8_t> bytes = chunk.bytes;
        ASSERT_EQ(
            AG_MemAcc(AG_MEM_WRITE, bytes.data(), &record, static_cast<uint32_t>(bytes.size())),
            AG_OK);
    }
    EXPECT_TRUE(session().downloadPending);
    ASSERT_EQ(AG_Init(AG_INIT_RESET, nullptr), 0u);
    EXPECT_TRUE(session().codeLoaded);

    for (const cpu51::HexChunk& chunk : image.chunks) {
        EXPECT_EQ(probe->readCode(chunk.address, chunk.bytes.size()), chunk.bytes)
            << "target memory at 0x" << std::hex << chunk.address;
        AgdiAddress record{};
        record.address = kCode | chunk.address;
        std::vector<uint8_t> back(chunk.bytes.size(), 0xEE);
        ASSERT_EQ(AG_MemAcc(AG_MEM_READ, back.data(), &record, static_cast<uint32_t>(back.size())),
                  AG_OK);
        EXPECT_EQ(back, chunk.bytes) << "C: space at 0x" << std::hex << chunk.address;
    }
}

TEST_F(MemoryEmulatedTest, editedRegistersReachTheTargetAndReadBack) {
    startSessionWith("-U3 -L1 -C1");
    AgdiRegValue value{};
    value.u32 = 0x5A;
    ASSERT_EQ(AG_RegAcc(AG_REG_WRITE, AG_REGNO_ACC, &value), AG_OK);
    EXPECT_EQ(probe->withChip([](emulator::Chip& c) { return c.readSfr(0xE0); }), 0x5A);

    AgdiRegView* view = registerView();
    AgdiRegItem* r3 = nullptr;
    for (uint32_t i = 0; i < view->itemCount; ++i)
        if (view->items[i].id == 3) r3 = &view->items[i];
    ASSERT_NE(r3, nullptr);
    view->get(r3, 0x80000000u);
    value.u32 = 0xC4;
    ASSERT_EQ(view->set(r3, &value), 1u);
    EXPECT_EQ(probe->withChip([](emulator::Chip& c) { return c.readIdata(3); }), 0xC4);

    ASSERT_EQ(AG_AllReg(AG_ALLREG_REFRESH, nullptr), AG_OK);
    AgdiRegValue back{};
    ASSERT_EQ(AG_RegAcc(AG_REG_READ, 3, &back), AG_OK);
    EXPECT_EQ(back.u8, 0xC4);
    ASSERT_EQ(AG_RegAcc(AG_REG_READ, AG_REGNO_ACC, &back), AG_OK);
    EXPECT_EQ(back.u8, 0x5A);
}

// A write of one register through AG_RegAcc or the register view writes the
// whole block back: the block must be what the target holds now, whatever
// changed it since it was read (reset, memory writes to register SFRs).
TEST_F(MemoryEmulatedTest, registerWriteBackStartsFromTheTargetsCurrentRegisters) {
    startSessionWith("-U3 -L1 -C1");
    auto sfr = [&](uint8_t address) {
        return probe->withChip([address](emulator::Chip& c) { return c.readSfr(address); });
    };
    auto pc = [&] { return probe->withChip([](emulator::Chip& c) { return c.pc(); }); };
    AgdiRegView* view = registerView();
    AgdiRegItem* r1 = nullptr;
    for (uint32_t i = 0; i < view->itemCount; ++i)
        if (view->items[i].id == 1) r1 = &view->items[i];
    ASSERT_NE(r1, nullptr);
    AgdiRegValue value{};
    const auto moveAwayFromReset = [&] {
        value.u32 = 0x0123;
        ASSERT_EQ(AG_RegAcc(AG_REG_WRITE, AG_REGNO_PC, &value), AG_OK);
        uint8_t bytes[] = {0x40};
        AgdiAddress record{};
        record.address = 0xF0000081;  // SP
        ASSERT_EQ(AG_MemAcc(AG_MEM_WRITE, bytes, &record, 1), AG_OK);
        ASSERT_EQ(AG_AllReg(AG_ALLREG_REFRESH, nullptr), AG_OK);
        view->get(r1, 0x80000000u);
        ASSERT_EQ(pc(), 0x0123u);
    };
    struct Case {
        const char* name;
        bool throughView;
    };
    for (const Case c : {Case{"AG_RegAcc", false}, Case{"register view", true}}) {
        SCOPED_TRACE(c.name);
        moveAwayFromReset();
        AG_Init(AG_INIT_RESET, nullptr);
        value.u32 = 1;
        if (c.throughView)
            ASSERT_EQ(view->set(r1, &value), 1u);
        else
            ASSERT_EQ(AG_RegAcc(AG_REG_WRITE, 1, &value), AG_OK);
        EXPECT_EQ(pc(), 0u);
        EXPECT_EQ(sfr(0x81), 0x07);
        EXPECT_EQ(probe->withChip([](emulator::Chip& ch) { return ch.readIdata(1); }), 1);

        uint8_t acc[] = {0x55};
        AgdiAddress record{};
        record.address = 0xF00000E0;
        ASSERT_EQ(AG_MemAcc(AG_MEM_WRITE, acc, &record, 1), AG_OK);
        value.u32 = 2;
        if (c.throughView)
            ASSERT_EQ(view->set(r1, &value), 1u);
        else
            ASSERT_EQ(AG_RegAcc(AG_REG_WRITE, 1, &value), AG_OK);
        EXPECT_EQ(sfr(0xE0), 0x55);
    }
}

// In 24-bit mode external data reaches past the first 64 KB; a run may have
// changed any of it.
TEST_F(MemoryEmulatedTest, runDropsCachedExternalDataOfEveryBank) {
    emulator::ProbeConfig config;
    config.mode24 = true;
    config.xdataSize = 0x20000;
    hostIde.project.deviceName[0] = '\0';
    std::snprintf(hostIde.project.deviceName, sizeof hostIde.project.deviceName, "TLV80390");
    startSessionWith("-O2", config);
    AgdiAddress record{};
    record.address = 0x01010005;
    uint8_t byte = 0x11;
    ASSERT_EQ(AG_MemAcc(AG_MEM_WRITE, &byte, &record, 1), AG_OK);
    ASSERT_EQ(AG_MemAcc(AG_MEM_READ, &byte, &record, 1), AG_OK);  // now cached
    ASSERT_EQ(byte, 0x11);
    probe->writeXdata(0x10005, {0x22});  // as the program would
    AG_GoStep(AG_GO_STEP, 1, nullptr);
    ASSERT_EQ(AG_MemAcc(AG_MEM_READ, &byte, &record, 1), AG_OK);
    EXPECT_EQ(byte, 0x22);
}

// A host code write during a session is a plain stream with no set-up: every
// probe kind must place each byte at its own address, also after a chip reset
// (as a second load does) and when the write spans several 64-byte pieces.
TEST_F(MemoryEmulatedTest, codeWritesDuringASessionLandByteForByteOnEveryProbeKind) {
    struct Kind {
        const char* name;
        emulator::InterfaceKind interface;
        const char* options;
        bool autoIncrement;
    };
    const Kind kinds[] = {
        {"YBUS, IP with auto-increment", emulator::InterfaceKind::YBUS, "-T2 -U3", true},
        {"YBUS, IP without auto-increment", emulator::InterfaceKind::YBUS, "-T2 -U3", false},
        {"JTAG", emulator::InterfaceKind::JTAG, "-T1 -U3", true},
        {"WBUS", emulator::InterfaceKind::WBUS, "-T0 -U3", true},
    };
    struct Write {
        uint32_t address;
        size_t length;
    };
    // 150 bytes from 0x1F0 cross the host's 64-byte write pieces and a 256-byte page.
    const Write writes[] = {{0x10, 1}, {0x20, 2}, {0x30, 3}, {0x1F0, 150}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        emulator::ProbeConfig config;
        config.interface = kind.interface;
        config.autoIncrement = kind.autoIncrement;
        startSessionWith(kind.options, config);
        uint8_t seed = 0x40;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first load" : "after a reset");
            AgdiAddress record{};
            record.address = kCode;
            uint8_t zero = 0;
            ASSERT_EQ(AG_MemAcc(AG_MEM_WRITE, &zero, &record, 1), AG_OK);
            ASSERT_EQ(AG_Init(AG_INIT_RESET, nullptr), 0u);  // the load's transfer and reset
            for (const Write& w : writes) {
                std::vector<uint8_t> bytes(w.length);
                for (uint8_t& b : bytes) b = seed++;
                record.address = kCode | w.address;
                ASSERT_EQ(AG_MemAcc(AG_MEM_WRITE, bytes.data(), &record,
                                    static_cast<uint32_t>(bytes.size())),
                          AG_OK);
                EXPECT_EQ(probe->readCode(w.address, w.length), bytes)
                    << w.length << " bytes at 0x" << std::hex << w.address;
            }
        }
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
        probe.reset();
        restart();
    }
}

TEST_F(MemoryEmulatedTest, externalDataRoundTrip) {
    startSessionWith("-O2");
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 1);
    AgdiAddress record{};
    record.address = 0x01000100;
    ASSERT_EQ(AG_MemAcc(AG_MEM_WRITE, bytes.data(), &record, 300), AG_OK);
    EXPECT_EQ(probe->readXdata(0x100, 300), bytes);
    invalidateCachesAfterRun();
    std::vector<uint8_t> back(300);
    ASSERT_EQ(AG_MemAcc(AG_MEM_READ, back.data(), &record, 300), AG_OK);
    EXPECT_EQ(back, bytes);
}

}  // namespace
}  // namespace telvora::testing
