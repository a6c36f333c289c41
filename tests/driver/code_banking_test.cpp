// Code banking against the scripted probe: detection from the project's
// banking bit and the seven symbols, bank selection and the bank the CPU
// sees in modes 0 and 4, address translation, the banked transfer's labels
// and the banked read that puts the bank register back.

#include "driver/flash/code_banking.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/session/history.h"
#include "driver/session/registers.h"
#include "driver/ui/trace.h"
#include "tests/driver/commands_fake_probe.h"

namespace telvora::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Symbols = std::map<std::string, uint32_t>;

constexpr uint8_t kBankSwitch = 0x94;
constexpr uint8_t kP1 = 0x90;

Symbols plainSymbols(uint32_t mode = kBankModeOnChip) {
    return {{"B_NBANKS", 3},   {"B_MODE", mode},       {"B_MASK", 0x0C},      {"B_FACTOR", 4},
            {"B_RST_BANK", 0}, {"B_CURRENTBANK", kP1}, {"SWITCHBANK", 0x0100}};
}

class CodeBankingTest : public FakeProbeTest {
  protected:
    void SetUp() override {
        FakeProbeTest::SetUp();
        resetCodeBankingState();
        project.projectFlags = AG_PROJECT_BANKING;
        host().callback = &CodeBankingTest::hostCallback;
        symbols() = plainSymbols();
    }
    void TearDown() override {
        resetCodeBankingState();
        FakeProbeTest::TearDown();
    }
    static Symbols& symbols() {
        static Symbols table;
        return table;
    }
    static void* hostCallback(uint32_t code, void* arg) {
        if (code == AG_CB_SYMBOL) {
            auto* lookup = static_cast<AgdiSymbolLookup*>(arg);
            EXPECT_EQ(lookup->request, uint32_t{AG_SYMBOL_REQUEST});
            const auto it = symbols().find(lookup->name);
            lookup->found = it != symbols().end();
            if (lookup->found) lookup->value = it->second;
            return nullptr;
        }
        return callback(code, arg);
    }
    // Mode, mask, factor and register as a detection over these symbols sets them.
    void detectWith(const Symbols& table) {
        symbols() = table;
        storeCodeImage(0x818000, Bytes{0x22}.data(), 1);
        ASSERT_TRUE(detectCodeBanking());
    }
    std::vector<uint8_t> sfrWrites(uint8_t address) const {
        std::vector<uint8_t> out;
        for (const auto& p : probe->commands(cmd::kWriteSfr))
            if (p[1] == address) out.push_back(p[3]);
        return out;
    }
};

TEST_F(CodeBankingTest, detectionNeedsTheProjectBitEverySymbolAndABankWithCode) {
    Symbols questionMarked;
    for (const auto& [name, value] : plainSymbols()) questionMarked["?" + name] = value;
    Symbols noSwitch = plainSymbols();
    noSwitch.erase("SWITCHBANK");
    Symbols onlyModeMarked = plainSymbols();
    onlyModeMarked.erase("B_MODE");
    onlyModeMarked["?B_MODE"] = 0;
    struct Case {
        const char* name;
        Symbols table;
        uint32_t projectFlags;
        uint32_t codeAt;
        bool detected;
        uint8_t mode;
    };
    const Case cases[] = {
        {"names without '?'", plainSymbols(), AG_PROJECT_BANKING, 0x818000, true, 4},
        {"names with '?'", questionMarked, AG_PROJECT_BANKING, 0x828000, true, 4},
        {"'?' tried first", onlyModeMarked, AG_PROJECT_BANKING, 0x818000, true, 0},
        {"SWITCHBANK missing", noSwitch, AG_PROJECT_BANKING, 0x818000, false, 0},
        {"no banking bit", plainSymbols(), 0, 0x818000, false, 0},
        {"code only in space 0", plainSymbols(), AG_PROJECT_BANKING, 0x001000, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMemoryState();
        output.clear();
        symbols() = c.table;
        project.projectFlags = c.projectFlags;
        storeCodeImage(c.codeAt, Bytes{0x22}.data(), 1);
        EXPECT_EQ(detectCodeBanking(), c.detected);
        EXPECT_EQ(codeBankingDescription().active, c.detected);
        EXPECT_EQ(output, c.detected ? "CODE-banking detected!\n" : "");
        if (c.detected || c.codeAt < 0x10000) {
            EXPECT_EQ(codeBankingDescription().mode, c.mode);
        }
    }
}

TEST_F(CodeBankingTest, registerModeScalesTheBankByFactorAndMask) {
    detectWith(plainSymbols(kBankModeRegister));  // factor 4, mask 0x0C, register P1
    probe->sfr[kP1 - 0x80] = 0x08;
    EXPECT_EQ(readCurrentBank(), 0x82);
    EXPECT_EQ(translateBankedAddress(0xFF009234), 0xFF829234u);
    selectCodeBank(3);
    EXPECT_EQ(sfrWrites(kP1), Bytes{0x0C});

    Symbols noFactor = plainSymbols(kBankModeRegister);
    noFactor["B_FACTOR"] = 0;
    detectWith(noFactor);
    probe->packets.clear();
    EXPECT_EQ(readCurrentBank(), 0x80);
    EXPECT_TRUE(probe->commands(cmd::kReadSfr).empty());
    EXPECT_EQ(translateBankedAddress(0xFF009234), 0xFF809234u);
}

TEST_F(CodeBankingTest, onChipModeFollowsBankSwitchAndThePc) {
    detectWith(plainSymbols(kBankModeOnChip));
    probe->sfr[kBankSwitch - 0x80] = 0x01;
    probe->pc = 0x9000;
    EXPECT_EQ(readCurrentBank(), 0x82);
    probe->pc = 0x1000;
    EXPECT_EQ(readCurrentBank(), 0x80);
    EXPECT_EQ(translateBankedAddress(0x1234), 0xFF001234u);
    EXPECT_EQ(translateBankedAddress(0x9234), 0xFF829234u);
    probe->sfr[kBankSwitch - 0x80] = 0x03;
    EXPECT_EQ(translateBankedAddress(0x9234), 0xFF839234u);

    for (uint8_t bank : {0, 1, 2, 3, 5}) selectCodeBank(bank);
    EXPECT_EQ(sfrWrites(kBankSwitch), (Bytes{0, 0, 1, 2, 2}));
}

TEST_F(CodeBankingTest, otherModesSwitchNothing) {
    detectWith(plainSymbols(2));
    probe->packets.clear();
    selectCodeBank(2);
    EXPECT_EQ(readCurrentBank(), 0);
    EXPECT_EQ(translateBankedAddress(0xFF009234), 0xFF009234u);
    EXPECT_TRUE(probe->packets.empty());
}

TEST_F(CodeBankingTest, transferShowsBankNumbersAndSelectsEachBank) {
    for (uint32_t at : {0x000000u, 0x818000u, 0x828000u}) {
        AgdiAddress record{};
        record.address = 0xFF000000 | at;
        Bytes code(0x40, static_cast<uint8_t>(at >> 16));
        ASSERT_EQ(memAcc(AG_MEM_WRITE, code.data(), &record, static_cast<uint32_t>(code.size())),
                  AG_OK);
    }
    detectWith(plainSymbols(kBankModeOnChip));
    session().sessionUpload = 0x01;
    session().sessionDownload = 1;
    probe->packets.clear();
    bankedCodeTransfer();
    EXPECT_EQ(progressLabels,
              (std::vector<std::string>{
                  "Upload Common area. Please wait...", "Upload bank 1. Please wait...",
                  "Upload bank 2. Please wait...", "Download Common area. Please wait...",
                  "Download bank 1. Please wait...", "Download bank 2. Please wait..."}));
    // Bank selects around the guard's open and close, then the window's data.
    EXPECT_EQ(sfrWrites(kBankSwitch), (Bytes{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(probe->code[0x8000], 0x82) << "the fake has no banks: the last bank wins";
    EXPECT_EQ(probe->code[0x0000], 0x00);
    EXPECT_EQ(probe->code[0x0040], 0x00) << "nothing beyond the common area's extent";
}

TEST_F(CodeBankingTest, uploadIntoFlashOnlyDownloadsAndWholeExtents) {
    AgdiAddress record{};
    record.address = 0xFF818000;
    Bytes code(0x100, 0x11);
    ASSERT_EQ(memAcc(AG_MEM_WRITE, code.data(), &record, 0x100), AG_OK);
    detectWith(plainSymbols(kBankModeOnChip));
    session().sessionUpload = 0x04;
    session().sessionDownload = 1;
    bankedCodeTransfer();
    EXPECT_EQ(progressLabels, (std::vector<std::string>{"Download Common area. Please wait...",
                                                        "Download bank 1. Please wait..."}));
    EXPECT_TRUE(probe->commands(cmd::kStreamAddress).empty());
    EXPECT_EQ(probe->commands(cmd::kStartReadStream).size(), 1u);
}

TEST_F(CodeBankingTest, bankedReadSelectsTheBankAndPutsTheRegisterBack) {
    detectWith(plainSymbols(kBankModeOnChip));
    probe->sfr[kBankSwitch - 0x80] = 0x01;
    probe->code[0x9000] = 0x5A;
    uint8_t byte = 0;
    readBankedCode(0x839000, nullptr, &byte, 1);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(sfrWrites(kBankSwitch), (Bytes{2, 1}));
    const auto reads = probe->commands(cmd::kReadCode);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0][2] << 8 | reads[0][3], 0x9000);
}

// The trace records 16-bit addresses. The rebuild's look-ahead, which tells
// code sitting at a vector address from an interrupt's entry, reads the
// window from the bank the code selects on the way, as the walk does.
TEST_F(CodeBankingTest, traceLookAheadFollowsABankSwitchOnItsLine) {
    settings().traceEnable = 1;
    ipCaps().traceAvailable = true;
    ipCaps().traceBufferSize = 2048;
    clearHistory();
    // 0000 LJMP 8000; bank 1: 8000 MOV 94h,#1 (bank 2 from the next
    // instruction on), 8003 RET; bank 2: 8003 LJMP 000B; 000B SJMP $.
    const struct {
        uint32_t at;
        Bytes code;
    } pieces[] = {{0x000000, {0x02, 0x80, 0x00}},
                  {0x00000B, {0x80, 0xFE}},
                  {0x818000, {0x75, kBankSwitch, 0x01, 0x22}},
                  {0x828003, {0x02, 0x00, 0x0B}}};
    detectWith(plainSymbols(kBankModeOnChip));
    for (const auto& p : pieces)
        storeCodeImage(p.at, p.code.data(), static_cast<int>(p.code.size()));
    probe->sfr[kBankSwitch - 0x80] = 0;  // bank 1 in the window
    probe->pc = 0x0000;
    armTrace();
    // The read stream: status, then the entries newest first.
    const uint16_t entries[] = {0x000B, 0x8000, 0x0000};
    probe->traceData = {trace_status::kHasData};
    for (uint16_t e : entries) {
        probe->traceData.push_back(static_cast<uint8_t>(e >> 8));
        probe->traceData.push_back(static_cast<uint8_t>(e));
    }
    probe->traceStatus = {trace_status::kHasData, sizeof entries, 0};
    setPcCopies(0xFF00000B);
    collectTrace(false);
    std::vector<uint32_t> ran;
    for (uint32_t i = session().historyCount; i >= 1; --i) ran.push_back(historyEntry(i));
    EXPECT_EQ(ran, (std::vector<uint32_t>{0xFF000000, 0xFF818000, 0xFF828003}));
    clearHistory();
}

}  // namespace
}  // namespace telvora::testing
