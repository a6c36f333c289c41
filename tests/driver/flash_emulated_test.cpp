// The flash download end to end in one process: the exports against the
// emulated probe, whose flash erases to its blank value, only moves bits away
// from it when programmed and needs the algorithm's pauses.

#include <filesystem>

#include "cpu51/ihex.h"
#include "emulator/probe.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

namespace fs = std::filesystem;

// Flash settings of the emulated chip: commands 0xA5 write, 0x5A chip erase,
// 0x3C sector erase; 512-byte sectors; one 64 KB block.
constexpr char kChipOptions[] = " -ACMD3955365 -AWU1 -ASES512 -ACES64 -AFN1";
constexpr int32_t kEraseCheckProgramVerify = 2 | 0x20 | 0x4000 | 0x200 | 0x400;
constexpr int32_t kProgramVerify = 2 | 0x200 | 0x400;

fs::path examplesDirectory() {
    // build/tests/driver/<binary>
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() /
           "examples";
}

class FlashEmulatedTest : public DriverStateFixture {
  protected:
    void start(const emulator::ProbeConfig& config, int32_t bits, int blank = 0xFF,
               bool cache = true) {
        probe = emulator::EmulatedProbe::create(config, clock);
        ASSERT_NE(probe, nullptr);
        probe->plug();
        setOptions(bits, blank, cache);
        hostIde.handOver();
        ASSERT_EQ(AG_Init(AG_INIT_START, nullptr), 0u) << hostIde.output;
    }
    void setOptions(int32_t bits, int blank = 0xFF, bool cache = true) {
        const std::string text = "-O" + std::to_string(bits) + kChipOptions + " -ABV" +
                                 std::to_string(blank) + " -ACH" + (cache ? "1" : "0");
        hostIde.setOptions(text.c_str());
        EnumUv351(&hostIde.project, AG_ENUM_READ_PROJECT);
    }
    // The example's HEX file as the host's segment list.
    bool loadProgram(const char* name) {
        cpu51::HexError error;
        image = cpu51::HexImage{};
        if (!cpu51::readHexFile((examplesDirectory() / name).string(), image, error)) return false;
        hostIde.segments.clear();
        for (const cpu51::HexChunk& c : image.chunks)
            hostIde.segments.push_back({c.address, static_cast<uint32_t>(c.bytes.size()),
                                        c.bytes.data(), static_cast<uint32_t>(image.byteCount())});
        return true;
    }
    uint32_t download() {
        const uint32_t prepared = AG_Init(AG_INIT_FLASH_PREPARE, nullptr);
        const uint32_t ran = AG_Init(AG_INIT_FLASH_RUN, nullptr);
        return prepared != 0 ? prepared : ran;
    }
    void TearDown() override {
        AG_Init(AG_INIT_END, nullptr);
        if (probe) probe->unplug();
        probe.reset();
        DriverStateFixture::TearDown();
    }
    bool has(const std::string& part) const {
        return hostIde.output.find(part) != std::string::npos;
    }

    RecordingHost hostIde;
    std::shared_ptr<emulator::EmulatedProbe> probe;
    cpu51::HexImage image;
};

TEST_F(FlashEmulatedTest, programIsErasedCheckedProgrammedAndVerified) {
    start(emulator::ProbeConfig{}, kEraseCheckProgramVerify);
    if (!loadProgram("sieve.ihx")) GTEST_SKIP() << "SDCC examples were not built";
    EXPECT_EQ(download(), 0u) << hostIde.output;
    for (const char* text : {"Sector Erase Done: ", "Check Blank Done: 0 error(s).",
                             "Flash Write Done: ", "Flash Verify Done: "})
        EXPECT_TRUE(has(text)) << text << "\n" << hostIde.output;
    for (const cpu51::HexChunk& c : image.chunks)
        EXPECT_EQ(probe->readCode(c.address, c.bytes.size()), c.bytes) << std::hex << c.address;
    EXPECT_EQ(probe->withChip([](emulator::Chip& c) { return c.codeMemory().ignoredWhileBusy(); }),
              0u);
}

// Programming only clears bits: a second program over the first fails at the
// first byte that needs a bit back.
TEST_F(FlashEmulatedTest, secondDownloadWithoutEraseFailsVerification) {
    start(emulator::ProbeConfig{}, kEraseCheckProgramVerify);
    if (!loadProgram("sieve.ihx")) GTEST_SKIP() << "SDCC examples were not built";
    ASSERT_EQ(download(), 0u) << hostIde.output;
    std::vector<uint8_t> flash = probe->readCode(0, 0x10000);
    ASSERT_TRUE(loadProgram("hello.ihx"));
    uint32_t firstBad = 0xFFFFFFFF;
    for (const cpu51::HexChunk& c : image.chunks) {
        for (size_t i = 0; i < c.bytes.size() && firstBad == 0xFFFFFFFF; ++i) {
            const uint32_t a = c.address + static_cast<uint32_t>(i);
            if ((flash[a] & c.bytes[i]) != c.bytes[i]) firstBad = a;
        }
        if (firstBad != 0xFFFFFFFF) break;
    }
    ASSERT_NE(firstBad, 0xFFFFFFFFu) << "the two programs must differ";
    setOptions(kProgramVerify);
    hostIde.output.clear();
    EXPECT_EQ(download(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "*** Error: Flash Verify Failed at 0x%06X\n",
                  firstBad);
    EXPECT_TRUE(has(expected)) << expected << "\n" << hostIde.output;
    EXPECT_FALSE(has("Flash Verify Done")) << hostIde.output;
}

// A chip whose flash erases to 0x00: every variant finds it blank, and the
// probe firmware chooses how.
TEST_F(FlashEmulatedTest, blankCheckVariantFollowsTheProbeFirmware) {
    struct Case {
        const char* firmware;
        const char* packet;  // the variant's request, as the probe logs it
    };
    const Case cases[] = {
        {"3.04", "-> 0B "}, {"3.11", "-> 22 "}, {"3.33", "-> 28 "}, {"4.02", "-> 28 "}};
    for (const Case& c : cases) {
        emulator::ProbeConfig config;
        config.firmwareVersion = c.firmware;
        config.blankValue = 0x00;
        start(config, 2 | 0x20 | 0x4000, 0x00);
        if (!loadProgram("sieve.ihx")) GTEST_SKIP() << "SDCC examples were not built";
        std::vector<std::string> requests;
        probe->setLogger([&](const std::string& line) {
            if (line.rfind(c.packet, 0) == 0) requests.push_back(line);
        });
        EXPECT_EQ(download(), 0u) << c.firmware << "\n" << hostIde.output;
        EXPECT_TRUE(has("Check Blank Done: 0 error(s).")) << c.firmware << "\n" << hostIde.output;
        ASSERT_FALSE(requests.empty()) << c.firmware;
        if (std::string(c.packet) == "-> 28 ") {
            // 7 bytes for the short request, 11 for the long one.
            const size_t bytes = (requests[0].size() - 3) / 3;
            EXPECT_EQ(bytes, std::string(c.firmware) == "4.02" ? 11u : 7u) << requests[0];
        }
        probe->setLogger(nullptr);
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
        restart();
    }
}

// An erased chip (0xFF) checks blank whatever firmware the probe runs.
TEST_F(FlashEmulatedTest, erasedFlashChecksBlankOnEveryProbeFirmware) {
    for (const char* firmware : {"3.04", "3.11", "3.33", "4.02"}) {
        emulator::ProbeConfig config;
        config.firmwareVersion = firmware;
        start(config, 2 | 0x4000 | 0x200 | 0x400);
        if (!loadProgram("sieve.ihx")) GTEST_SKIP() << "SDCC examples were not built";
        hostIde.output.clear();
        EXPECT_EQ(download(), 0u) << firmware << "\n" << hostIde.output;
        EXPECT_TRUE(has("Check Blank Done: 0 error(s).")) << firmware << "\n" << hostIde.output;
        EXPECT_FALSE(has("Flash Check Blank failed")) << firmware << "\n" << hostIde.output;
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
        restart();
    }
}

// Segments as the host gives them, each with its own bytes.
struct Segments {
    std::vector<std::vector<uint8_t>> bytes;
    void into(RecordingHost& host, std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
        uint32_t total = 0;
        for (const auto& [start, length] : list) total += length;
        bytes.clear();
        bytes.reserve(list.size());
        host.segments.clear();
        for (const auto& [start, length] : list) {
            bytes.emplace_back(length);
            for (uint32_t i = 0; i < length; ++i)
                bytes.back()[i] = static_cast<uint8_t>(0x11 * (i + 1) + (start & 0xFF));
            host.segments.push_back({start, length, bytes.back().data(), total});
        }
    }
};

TEST_F(FlashEmulatedTest, programBeyondTheFlashIsRefusedBeforeAnythingIsErased) {
    const struct {
        std::initializer_list<std::pair<uint32_t, uint32_t>> segments;
        const char* named;
    } cases[] = {
        {{{0x0100, 0x10}, {0xFFF0, 0x20}}, "0x010000 lies beyond its 65536 bytes"},
        {{{0x0100, 0x10}, {0x012000, 0x08}}, "0x012000 lies beyond its 65536 bytes"},
    };
    for (const auto& c : cases) {
        start(emulator::ProbeConfig{}, kEraseCheckProgramVerify);
        probe->withChip([](emulator::Chip& chip) {
            chip.loadCode(0x0100, std::vector<uint8_t>{0x12, 0x34}.data(), 2);
            return 0;
        });
        Segments segments;
        segments.into(hostIde, c.segments);
        EXPECT_EQ(download(), 1u) << c.named;
        EXPECT_TRUE(has(c.named)) << hostIde.output;
        EXPECT_FALSE(has("Erase Done")) << hostIde.output;
        EXPECT_EQ(probe->readCode(0x0100, 2), (std::vector<uint8_t>{0x12, 0x34}))
            << "nothing was erased";
        AG_Init(AG_INIT_END, nullptr);
        probe->unplug();
        restart();
    }
}

// A 16-bit bus widens an odd write by a byte: that byte must leave the flash
// as it is, for the segment that owns it.
TEST_F(FlashEmulatedTest, bytesAddedForTheBusWidthLeaveTheFlashAsItIs) {
    start(emulator::ProbeConfig{}, kEraseCheckProgramVerify);
    hostIde.setOptions("-O17954 -ACMD3955365 -AWU1 -ASES512 -ACES64 -AFN1 -ABV255 -ACH0 -N2");
    EnumUv351(&hostIde.project, AG_ENUM_READ_PROJECT);
    Segments segments;
    segments.into(hostIde, {{0x0105, 3}, {0x0100, 5}});
    EXPECT_EQ(download(), 0u) << hostIde.output;
    EXPECT_EQ(probe->readCode(0x0100, 5), segments.bytes[1]);
    EXPECT_EQ(probe->readCode(0x0105, 3), segments.bytes[0]);
}

}  // namespace
}  // namespace telvora::testing
