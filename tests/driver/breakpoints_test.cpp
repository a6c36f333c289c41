// The breakpoint manager: comparator eviction, the access comparators and
// their compare value, the load packets of the three interfaces, and the
// code-bank address mapping. No probe: the host list and attribute words are
// checked directly.

#include "driver/session/breakpoints.h"

#include <deque>
#include <string>
#include <vector>

#include "driver/session/session.h"
#include "tests/driver/address_tags.h"
#include "tests/driver/driver_host_fixture.h"

namespace telvora::testing {
namespace {

class BreakpointTest : public DriverStateFixture {
  protected:
    void SetUp() override {
        DriverStateFixture::SetUp();
        hostIde.handOver();
        createMemoryMaps();
        resetBreakpointState();
    }
    void TearDown() override {
        freeMemoryMaps();
        targetWords() = TargetWords{};
        ipCaps() = IpCapabilities{};
        DriverStateFixture::TearDown();
    }

    AgdiBreakpoint& append(uint32_t flags, uint32_t address) {
        AgdiBreakpoint& b = records.emplace_back();
        b.flags = flags;
        b.address = address;
        b.count = 1;
        AgdiBreakpoint** link = &hostIde.breakpointHead;
        while (*link != nullptr) link = &(*link)->next;
        *link = &b;
        return b;
    }
    void addExecution(uint32_t address) {
        append(AG_BP_ENABLED | AG_BP_EXEC, address);
        AG_BpInfo(11, &address);
    }
    AgdiBreakpoint& addAccess(uint32_t address, uint8_t access, const char* expression) {
        AgdiBreakpoint& b = append(AG_BP_ENABLED | AG_BP_ACCESS, address);
        b.accessKind = access;
        b.expression = expression;
        const uint16_t number = static_cast<uint16_t>(records.size() - 1);
        AG_BreakFunc(5, number, &address, &b);
        AG_BreakFunc(7, number, &address, &b);
        return b;
    }
    std::vector<uint32_t> programTable() {
        std::vector<uint32_t> out;
        for (const ProgramComparator& e : breakpointState().program) out.push_back(e.address);
        return out;
    }
    uint16_t attribute(uint32_t address) {
        uint32_t at = address;
        return static_cast<uint16_t>(AG_BpInfo(1, &at));
    }

    RecordingHost hostIde;
    std::deque<AgdiBreakpoint> records;
};

TEST_F(BreakpointTest, comparatorShortageEvictsAndAsksTheHostToDelete) {
    struct Case {
        const char* name;
        uint32_t comparators;
        bool noPc;
        std::vector<uint32_t> table;
        std::vector<std::string> commands;
        int refreshes;
    };
    const Case cases[] = {
        {"two comparators", 2, false, {0x200, 0x300}, {"BK 0"}, 0},
        {"one comparator", 1, false, {0x300}, {"BK 0", "BK 0"}, 0},
        {"four comparators", 4, false, {0x100, 0x200, 0x300}, {}, 0},
        {"no_pc", 4, true, {}, {"BK 0", "BK 1", "BK 2"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetBreakpointState();
        freeMemoryMaps();
        createMemoryMaps();
        records.clear();
        hostIde.breakpointHead = nullptr;
        hostIde.commands.clear();
        hostIde.refreshes = 0;
        ipCaps().hwBreakpointCount = c.comparators;
        targetWords().noPc = c.noPc;
        for (uint32_t a : {0x100u, 0x200u, 0x300u}) addExecution(kCode | a);
        EXPECT_EQ(programTable(), c.table);
        EXPECT_EQ(hostIde.commands, c.commands);
        EXPECT_EQ(hostIde.refreshes, c.refreshes);
        EXPECT_EQ(attribute(kCode | 0x300), c.noPc ? 0 : AG_ATTR_BREAK_ENABLED);
    }
}

TEST_F(BreakpointTest, accessComparatorTakesTheCompareValueAfterTwoEqualSigns) {
    struct Case {
        const char* expression;
        uint8_t access;
        uint8_t value;
    };
    const Case cases[] = {
        {"X:0x10 == 0x41", 0x02 | 0x08, 0x41},
        {"X:0x10 ==65", 0x02 | 0x08, 65},
        {"X:0x10 == 41h", 0x02 | 0x08, 0x41},
        {"X:0x10 == 0X41", 0x02 | 0x08, 0x41},
        {"X:0x10 == 300", 0x02, 0},
        {"X:0x10", 0x02, 0},
        {nullptr, 0x02, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression ? c.expression : "(none)");
        resetBreakpointState();
        addAccess(kXdata | 0x10, 0x02, c.expression);
        const DataComparator& b = breakpointState().data[BP_EXTERNAL - 1];
        EXPECT_EQ(b.access, c.access);
        EXPECT_EQ(b.value, c.value);
        EXPECT_EQ(b.address, 0x10u);
    }
}

TEST_F(BreakpointTest, secondAccessBreakpointOfASpaceEvictsTheOlder) {
    addAccess(kXdata | 0x10, 0x01, nullptr);
    EXPECT_TRUE(hostIde.commands.empty());
    addAccess(kXdata | 0x20, 0x02, nullptr);
    EXPECT_EQ(hostIde.commands, std::vector<std::string>{"BK 0"});
    EXPECT_EQ(breakpointState().data[BP_EXTERNAL - 1].address, 0x20u);
    // Other spaces have their own comparators.
    addAccess(0xF0000030, 0x02, nullptr);
    EXPECT_EQ(hostIde.commands.size(), 1u);
}

// The host's delete of the evicted breakpoint arrives after the new one took
// its comparator: only the comparator that still holds it may be cleared.
TEST_F(BreakpointTest, deletingAnEvictedAccessBreakpointKeepsTheOneThatReplacedIt) {
    addAccess(kXdata | 0x03, 0x02, nullptr);
    addAccess(kXdata | 0x05, 0x02, nullptr);
    ASSERT_EQ(hostIde.commands, std::vector<std::string>{"BK 0"});
    AgdiBreakpoint evicted = records.front();
    hostIde.breakpointHead = evicted.next;
    uint32_t at = evicted.address;
    evicted.next = nullptr;
    EXPECT_EQ(AG_BreakFunc(2, 0, &at, &evicted), &evicted);
    const DataComparator& b = breakpointState().data[BP_EXTERNAL - 1];
    EXPECT_EQ(b.access, 0x02);
    EXPECT_EQ(b.address, 0x05u);
    // Deleting the one it holds frees it.
    at = records.back().address;
    hostIde.breakpointHead = nullptr;
    AG_BreakFunc(2, 0, &at, &records.back());
    EXPECT_EQ(breakpointState().data[BP_EXTERNAL - 1].access, 0);
}

TEST_F(BreakpointTest, loadPacketsInTheThreeInterfaceEncodings) {
    ipCaps().hwBreakpointCount = 4;
    for (uint32_t a : {0x0100u, 0x1234u, 0x2000u}) addExecution(kCode | a);
    records[1].flags &= ~static_cast<uint32_t>(AG_BP_ENABLED);
    addAccess(kXdata | 0x012345, 0x02, "== 0x41");
    struct Case {
        int32_t interface;
        std::vector<std::vector<uint8_t>> heads;  // bytes 0 to 4 of each packet
    };
    const Case cases[] = {
        {INTERFACE_WBUS,
         {{0x12, 0x01, 0x00, 0x01, 0x00},
          {0x12, 0x10, 0x00, 0x00, 0x00},
          {0x12, 0x21, 0x00, 0x20, 0x00},
          {0x12, 0x30, 0x00, 0x00, 0x00}}},
        {INTERFACE_JTAG,
         {{0x12, 0x03, 0x00, 0x01, 0x00},
          {0x12, 0x12, 0x00, 0x00, 0x00},
          {0x12, 0x23, 0x00, 0x20, 0x00},
          {0x12, 0x32, 0x00, 0x00, 0x00}}},
        {INTERFACE_YBUS,
         {{0x12, 0x01, 0x00, 0x01, 0x00},
          {0x12, 0x08, 0x00, 0x20, 0x00},
          {0x12, 0x8D, 0x00, 0x00, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interface);
        settings().interfaceType = c.interface;
        (void)loadBreakpoints();  // no link: only the enable refresh matters
        const std::vector<LoadPacket> packets = buildLoadPackets();
        ASSERT_EQ(packets.size(), c.heads.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(std::vector<uint8_t>(packets[i].begin(), packets[i].begin() + 5), c.heads[i])
                << "packet " << i;
            // Comparator B, long form, in every packet.
            EXPECT_EQ(std::vector<uint8_t>(packets[i].begin() + 11, packets[i].end()),
                      (std::vector<uint8_t>{0x0A, 0x41, 0x01, 0x23, 0x45}));
        }
    }
}

TEST_F(BreakpointTest, codeBankAddressesMapOntoTheComparatorSpace) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {kCode | 0x821234, 0x11234}, {kCode | 0x838234, 0x18234}, {kCode | 0x801234, 0x1234},
        {kCode | 0x81FFFF, 0xFFFF},  {kCode | 0x001234, 0x1234},  {0x00051234, 0x51234},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(comparatorAddress(address), expected) << std::hex << address;
    addExecution(kCode | 0x821234);
    EXPECT_EQ(programTable(), std::vector<uint32_t>{0x11234});
    EXPECT_EQ(queryBreakpoint(kCode | 0x011234), 0);
}

TEST_F(BreakpointTest, disableEnableAndDeleteMarkTheAttributeWord) {
    addExecution(kCode | 0x100);
    AgdiBreakpoint& b = records[0];
    uint32_t at = b.address;
    b.flags &= ~static_cast<uint32_t>(AG_BP_ENABLED);
    AG_BreakFunc(1, 0, &at, &b);
    EXPECT_EQ(attribute(at), AG_ATTR_BREAK_DISABLED);
    b.flags |= AG_BP_ENABLED;
    AG_BreakFunc(4, 0, &at, &b);
    EXPECT_EQ(attribute(at), AG_ATTR_BREAK_ENABLED);
    EXPECT_EQ(AG_BreakFunc(2, 0, &at, &b), &b);
    EXPECT_EQ(attribute(at), 0);
    EXPECT_TRUE(programTable().empty());
}

TEST_F(BreakpointTest, armingIsOneDeep) {
    EXPECT_FALSE(disarmBreakpoints());
    (void)armBreakpoints(0xFFFFFFFF);
    EXPECT_EQ(breakpointState().armDepth, 1);
    EXPECT_FALSE(armBreakpoints(0xFFFFFFFF));
    (void)disarmBreakpoints();
    EXPECT_EQ(breakpointState().armDepth, 0);
}

}  // namespace
}  // namespace telvora::testing
