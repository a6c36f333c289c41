#include "driver/session/registers.h"
#include "tests/driver/commands_fake_probe.h"

namespace telvora::testing {
namespace {

class RegisterTest : public FakeProbeTest {
  protected:
    void SetUp() override {
        FakeProbeTest::SetUp();
        for (int i = 0; i < 32; ++i) probe->idata[i] = static_cast<uint8_t>(0x10 + i);
        sfrAt(0x81) = 0x07;  // SP
        sfrAt(0x82) = 0x34;  // DPL
        sfrAt(0x83) = 0x12;  // DPH
        sfrAt(0x84) = 0x78;  // DPL1
        sfrAt(0x85) = 0x56;  // DPH1
        sfrAt(0x93) = 0x01;  // DPX0
        sfrAt(0x95) = 0x02;  // DPX1
        sfrAt(0x9D) = 0x03;  // ACON
        sfrAt(0xD0) = 0x81;  // PSW: CY and P
        sfrAt(0xE0) = 0xA5;  // ACC
        sfrAt(0xEA) = 0x04;  // MXAX
        sfrAt(0xF0) = 0x5B;  // B
        probe->pc = 0x012345;
    }
    uint8_t& sfrAt(uint8_t address) { return probe->sfr[address - 0x80]; }

    AgdiRegItem* item(uint16_t id) {
        AgdiRegView* view = registerView();
        for (uint32_t i = 0; i < view->itemCount; ++i)
            if (view->items[i].id == id) return &view->items[i];
        return nullptr;
    }
    std::string shown(uint16_t id) {
        AgdiRegItem* it = item(id);
        registerView()->get(it, 0);
        return it->value;
    }
    void refreshView() { registerView()->get(item(0), 0x80000000u); }
};

TEST_F(RegisterTest, viewAnnouncesTwoGroupsAndEveryNamedItem) {
    announceRegisterView();
    ASSERT_NE(announcedView, nullptr);
    EXPECT_EQ(announcedView->groupCount, 2u);
    EXPECT_STREQ(announcedView->groups[0].name, "Regs");
    EXPECT_STREQ(announcedView->groups[1].name, "Sys");
    ASSERT_EQ(announcedView->itemCount, 26u);
    for (uint32_t i = 0; i < announcedView->itemCount; ++i)
        EXPECT_NE(announcedView->items[i].name[0], '\0') << "item " << i << " has a name";
    EXPECT_STREQ(item(20)->name, "PC  $");
    EXPECT_EQ(item(7)->group, 0);
    EXPECT_EQ(item(263)->group, 1);
    EXPECT_EQ(item(263)->kind, 1);
}

TEST_F(RegisterTest, viewFormatsEachItemInBothAddressModes) {
    struct Case {
        uint16_t id;
        const char* flat16;
        const char* flat24;
    };
    const Case cases[] = {
        {0, "0x10", "0x10"},   {7, "0x17", "0x17"},      {16, "0xa5", "0xa5"},
        {17, "0x5b", "0x5b"},  {18, "0x07", "0x07"},     {20, "0x2345", "0x012345"},
        {21, "0x00", "0x03"},  {22, "0x01", "0x01"},     {23, "0x1234", "0x1234"},
        {24, "0x02", "0x02"},  {25, "0x5678", "0x5678"}, {26, "0x04", "0x04"},
        {256, "0x81", "0x81"}, {257, "1", "1"},          {258, "0", "0"},
        {260, "0", "0"},       {263, "1", "1"},
    };
    for (bool flat : {false, true}) {
        resetRegisterState();
        session().flatMode = flat;
        refreshView();
        for (const Case& c : cases) {
            item(c.id)->value[0] = '\0';
            EXPECT_EQ(shown(c.id), flat ? c.flat24 : c.flat16) << "id " << c.id << " flat " << flat;
        }
        EXPECT_EQ(contiguousMode(), flat) << "ACON bit 1 is read with the PC in flat mode only";
    }
    EXPECT_EQ(pcCell, 0xFF012345u) << "the refresh writes the host's PC cell";
}

TEST_F(RegisterTest, marksFollowValueChanges) {
    refreshView();
    AgdiRegItem* acc = item(16);
    registerView()->get(acc, 0);
    EXPECT_EQ(acc->changed, 1) << "first value differs from the last shown 0";
    sfrAt(0xE0) = 0xA5;
    invalidateCachesAfterRun();
    refreshView();
    registerView()->get(acc, 0);
    EXPECT_EQ(acc->changed, 0);
    EXPECT_EQ(acc->textUpdated, 1) << "the change mark is taken back once";
    registerView()->get(acc, 0);
    EXPECT_EQ(acc->textUpdated, 0);
    AgdiRegItem* pc = item(20);
    registerView()->get(pc, 0);
    registerView()->get(pc, 0);
    EXPECT_EQ(pc->textUpdated, 1);
    EXPECT_EQ(pc->changed, 0);
}

TEST_F(RegisterTest, settingRsMovesR0ToR7ToAnotherBank) {
    refreshView();
    AgdiRegValue value{};
    value.u32 = 2;
    ASSERT_EQ(registerView()->set(item(260), &value), 1u);
    EXPECT_EQ(sfrAt(0xD0), 0x91) << "only bits 3 and 4 change";
    EXPECT_EQ(probe->idata[0x10], 0x20) << "bank 2 is not overwritten with bank 0";
    refreshView();
    EXPECT_EQ(shown(0), "0x20");
    EXPECT_EQ(shown(7), "0x27");
    EXPECT_EQ(shown(260), "2");
}

TEST_F(RegisterTest, settingItemsWritesOnlyWhatChanged) {
    refreshView();
    probe->packets.clear();
    AgdiRegValue value{};
    value.u32 = 0xBEEF;
    ASSERT_EQ(registerView()->set(item(23), &value), 1u);
    EXPECT_EQ(sfrAt(0x82), 0xEF);
    EXPECT_EQ(sfrAt(0x83), 0xBE);
    std::vector<int> written;
    for (const auto& p : probe->commands(cmd::kWriteSfr)) written.push_back(p[1]);
    EXPECT_EQ(written, (std::vector<int>{0x82, 0x83})) << "one byte each, in write-back order";
    EXPECT_TRUE(probe->commands(cmd::kWriteInternal).empty());

    value.u32 = 0x99;
    ASSERT_EQ(registerView()->set(item(3), &value), 1u);
    EXPECT_EQ(probe->idata[3], 0x99);
    ASSERT_EQ(probe->commands(cmd::kWriteInternal).size(), 1u);
    EXPECT_EQ(probe->commands(cmd::kWriteInternal)[0][2], 8) << "all eight registers";

    value.u32 = 0x0456;
    ASSERT_EQ(registerView()->set(item(20), &value), 1u);
    EXPECT_EQ(probe->pc, 0x0456u);
    EXPECT_EQ(registerView()->set(item(19), &value), 0u) << "unknown id";
}

TEST_F(RegisterTest, registerAccessByNumber) {
    struct Case {
        uint32_t number;
        uint32_t expected;
    };
    const Case reads[] = {{0, 0x10}, {5, 0x15}, {20, 0xA5}, {24, 0x1234}, {0x500, 0xFF002345}};
    for (const Case& c : reads) {
        AgdiRegValue value{};
        ASSERT_EQ(regAcc(AG_REG_READ, c.number, &value), AG_OK);
        const uint32_t got = c.number == 24 ? value.u16 : c.number < 0x500 ? value.u8 : value.u32;
        EXPECT_EQ(got, c.expected) << c.number;
    }
    AgdiRegValue psw{};
    psw.u32 = 0xFFFFFFFF;
    probe->packets.clear();
    EXPECT_EQ(regAcc(AG_REG_READ, 21, &psw), AG_OK);
    EXPECT_EQ(regAcc(AG_REG_WRITE, 21, &psw), AG_OK);
    EXPECT_EQ(psw.u32, 0xFFFFFFFFu) << "PSW is not reachable by number";
    EXPECT_TRUE(probe->packets.empty());

    AgdiRegValue dptr{};
    dptr.bytes[0] = 0x11;
    dptr.bytes[1] = 0x22;
    ASSERT_EQ(regAcc(AG_REG_WRITE, 24, &dptr), AG_OK);
    EXPECT_EQ(sfrAt(0x82), 0x11);
    EXPECT_EQ(sfrAt(0x83), 0x22);
    EXPECT_EQ(regAcc(7, 0, &dptr), AG_BAD_CODE);
}

TEST_F(RegisterTest, runningCpuRefusesRegisterWork) {
    session().cpuRunning = true;
    AgdiRegValue value{};
    value.u32 = 1;
    EXPECT_EQ(registerView()->set(item(16), &value), 0u);
    EXPECT_EQ(regAcc(AG_REG_READ, 0, &value), AG_REFUSED);
    EXPECT_EQ(allReg(AG_ALLREG_REFRESH, nullptr), AG_REFUSED);
    EXPECT_TRUE(probe->packets.empty());
}

TEST_F(RegisterTest, writeBackCachesTheBlockUntilTheNextRun) {
    ASSERT_EQ(allReg(AG_ALLREG_REFRESH, nullptr), AG_OK);
    registerBlock().acc = 0x3C;
    ASSERT_EQ(allReg(AG_ALLREG_WRITE_BACK, nullptr), AG_OK);
    EXPECT_EQ(sfrAt(0xE0), 0x3C);
    probe->packets.clear();
    ASSERT_EQ(allReg(AG_ALLREG_REFRESH, nullptr), AG_OK);
    EXPECT_TRUE(probe->packets.empty()) << "cached after a write-back";
    invalidateCachesAfterRun();
    ASSERT_EQ(allReg(AG_ALLREG_REFRESH, nullptr), AG_OK);
    EXPECT_FALSE(probe->packets.empty());
}

}  // namespace
}  // namespace telvora::testing
