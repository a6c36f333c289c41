// Code banking end to end: a banked program is written into the emulated
// chip's banked flash, bank by bank, by the flash download; the session
// detects banking from the program's symbols, stops at a breakpoint in bank 2
// and keeps the right bank while stepping across bank switches.

#include <map>

#include "driver/flash/code_banking.h"
#include "emulator/chip.h"
#include "emulator/probe.h"
#include "tests/driver/address_tags.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Common area: select bank 1, call it; bank 2; bank 3; SJMP $.
// Each bank's routine at 0x8000 sets its own register and returns.
const std::map<uint32_t, Bytes> kBankedProgram = {
    {0x000000, {0x75, 0x94, 0x00, 0x12, 0x80, 0x00, 0x75, 0x94, 0x01, 0x12,
                0x80, 0x00, 0x75, 0x94, 0x02, 0x12, 0x80, 0x00, 0x80, 0xFE}},
    {0x818000, {0x79, 0x01, 0x22}},        // MOV R1,#1 / RET
    {0x828000, {0x7A, 0x02, 0x00, 0x22}},  // MOV R2,#2 / NOP / RET
    {0x838000, {0x7B, 0x03, 0x22}},        // MOV R3,#3 / RET
};

// 128 KB of flash in four 32 KB pieces: the common area and banks 1 to 3.
constexpr char kOptions[] =
    "-O1554 -U0 -L1 -C1 -ACMD3955365 -AWU1 -ASES512 -ACES32 -AFN4 -ABV255 -ACH1";

class BankingEmulatedTest : public DriverStateFixture {
  protected:
    void SetUp() override {
        DriverStateFixture::SetUp();
        emulator::ProbeConfig config;
        config.flashSize = 0x20000;
        probe = emulator::EmulatedProbe::create(config, clock);
        ASSERT_NE(probe, nullptr);
        probe->plug();
        hostIde.setOptions(kOptions);
        hostIde.project.projectFlags = AG_PROJECT_BANKING;
        hostIde.symbols = {{"?B_NBANKS", 3},       {"?B_MODE", kBankModeOnChip},
                           {"?B_MASK", 0x03},      {"?B_FACTOR", 1},
                           {"?B_RST_BANK", 0},     {"?B_CURRENTBANK", 0x94},
                           {"?SWITCHBANK", 0x0012}};
        hostIde.handOver();
        ASSERT_EQ(AG_Init(AG_INIT_START, nullptr), 0u) << hostIde.output;
    }
    void TearDown() override {
        AG_Init(AG_INIT_END, nullptr);
        if (probe) probe->unplug();
        probe.reset();
        DriverStateFixture::TearDown();
    }

    // As the IDE works with a banked program: the flash download from the
    // segment list, then the debug session loads the program into memory and
    // the reset moves it (here: reads it back from flash) bank by bank.
    void loadIntoFlash() {
        uint32_t total = 0;
        for (const auto& [at, bytes] : kBankedProgram) total += static_cast<uint32_t>(bytes.size());
        for (const auto& [at, bytes] : kBankedProgram)
            hostIde.segments.push_back(
                {at, static_cast<uint32_t>(bytes.size()), bytes.data(), total});
        ASSERT_EQ(AG_Init(AG_INIT_FLASH_PREPARE, nullptr), 0u) << hostIde.output;
        ASSERT_EQ(AG_Init(AG_INIT_FLASH_RUN, nullptr), 0u) << hostIde.output;
        for (const auto& [at, bytes] : kBankedProgram) {
            AgdiAddress record{};
            record.address = kCode | at;
            Bytes copy = bytes;
            ASSERT_EQ(
                AG_MemAcc(AG_MEM_WRITE, copy.data(), &record, static_cast<uint32_t>(copy.size())),
                AG_OK);
        }
        ASSERT_EQ(AG_Init(AG_INIT_RESET, nullptr), 0u);
    }
    uint8_t idata(uint8_t address) {
        return probe->withChip([address](emulator::Chip& chip) { return chip.readIdata(address); });
    }

    RecordingHost hostIde;
    std::shared_ptr<emulator::EmulatedProbe> probe;
    AgdiBreakpoint breakpoint{};
};

TEST_F(BankingEmulatedTest, breakpointInBank2StopsThereAndStepsFollowTheBank) {
    loadIntoFlash();
    EXPECT_NE(hostIde.output.find("CODE-banking detected!\n"), std::string::npos) << hostIde.output;
    // Each bank's piece of flash holds its routine.
    for (uint32_t bank = 1; bank <= 3; ++bank) {
        const Bytes& routine = kBankedProgram.at((0x80 + bank) << 16 | 0x8000);
        const Bytes flash = probe->withChip([&](emulator::Chip& chip) {
            Bytes out;
            for (uint32_t i = 0; i < routine.size(); ++i)
                out.push_back(chip.codeMemory().read(0x8000 * bank + i));
            return out;
        });
        EXPECT_EQ(flash, routine) << "bank " << bank;
    }

    breakpoint.flags = AG_BP_ENABLED | AG_BP_EXEC;
    breakpoint.address = kCode | 0x828002;
    breakpoint.count = 1;
    hostIde.breakpointHead = &breakpoint;
    uint32_t at = breakpoint.address;
    AG_BpInfo(11, &at);

    AG_GoStep(AG_GO_RUN, 0, nullptr);
    EXPECT_EQ(hostIde.pc, kCode | 0x828002) << std::hex << hostIde.pc;
    EXPECT_EQ(idata(1), 1);
    EXPECT_EQ(idata(2), 2);
    EXPECT_EQ(idata(3), 0);

    AG_GoStep(AG_GO_STEP, 2, nullptr);  // NOP, RET into the common area
    EXPECT_EQ(hostIde.pc, kCode | 0x00000C);
    AG_GoStep(AG_GO_STEP, 2, nullptr);  // select bank 3, call its routine
    EXPECT_EQ(hostIde.pc, kCode | 0x838000);

    // The code window shows each bank's own bytes.
    for (uint32_t bank = 1; bank <= 3; ++bank) {
        const Bytes& routine = kBankedProgram.at((0x80 + bank) << 16 | 0x8000);
        Bytes shown(routine.size());
        AgdiAddress record{};
        record.address = kCode | (0x80 + bank) << 16 | 0x8000;
        ASSERT_EQ(
            AG_MemAcc(AG_MEM_READ, shown.data(), &record, static_cast<uint32_t>(shown.size())),
            AG_OK);
        EXPECT_EQ(shown, routine) << "bank " << bank;
    }
}

}  // namespace
}  // namespace telvora::testing
