// Memory and registers end to end: the exports against the emulated probe,
// with a program built by SDCC loaded the way the IDE loads one.

#include <filesystem>

#include "cpu51/ihex.h"
#include "emulator/probe.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kCode = 0xFF000000;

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
    void startSessionWith(const char* options) {
        emulator::ProbeConfig config;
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
