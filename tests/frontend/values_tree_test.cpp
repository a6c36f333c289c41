// The value tree the DAP server walks, on the shapes and sieve programs'
// debug records over a target that is plain memory: the test writes each
// variable's bytes where the records place it, then reads nodes, children a
// window at a time, and assignments back from those bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/symbols.h"
#include "frontend/target.h"
#include "frontend/values.h"

namespace {

namespace fs = std::filesystem;

// Memory per space tag and nothing else: the CPU never runs.
class MemoryTarget : public frontend::Target {
  public:
    frontend::TargetKind kind() const override { return frontend::TargetKind::Simulator; }
    bool open(std::string&) override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    void reset() override {}
    // Every read and write goes byte by byte through byte(), so any tagged address succeeds. Bytes
    // never written read as zero, because resize zero-fills each new space.
    bool read(uint32_t address, uint8_t* out, uint32_t n, std::string*) override {
        for (uint32_t i = 0; i < n; ++i) out[i] = byte(address + i);
        return true;
    }
    bool write(uint32_t address, const uint8_t* bytes, uint32_t n, std::string*) override {
        for (uint32_t i = 0; i < n; ++i) byte(address + i) = bytes[i];
        return true;
    }
    // Every register is zero except the stack pointer, which is fixed at 0x60.
    bool registers(frontend::Registers& out) override {
        out = frontend::Registers{};
        out.sp = 0x60;
        return true;
    }
    bool setRegister(const std::string&, uint32_t, std::string&) override { return false; }
    uint32_t pc() override { return 0; }
    bool wideMode() override { return false; }
    bool loadProgram(const std::string&, const cpu51::HexImage&, std::string&) override {
        return true;
    }
    frontend::RunResult run(const frontend::RunRequest&) override { return {}; }
    void requestStop() override {}
    bool addBreakpoint(const frontend::TargetBreakpoint&, std::string&) override { return true; }
    void removeBreakpoint(size_t) override {}
    void enableBreakpoint(size_t, bool) override {}
    int breakpointStop(uint32_t) override { return -1; }
    void rearm(const std::vector<frontend::TargetBreakpoint>&) override {}
    bool serialInput(const std::string&) override { return false; }

    // Data and idata are one array, as on the chip below 0x80.
    uint8_t& byte(uint32_t address) {
        // The space tag is the top byte of the address. Data and idata are folded onto one array,
        // so a value put as data reads back the same through idata.
        uint8_t tag = static_cast<uint8_t>(address >> 24);
        if (tag == AG_TAG_IDATA) tag = AG_TAG_DATA;
        std::vector<uint8_t>& space = memory_[tag];
        // Each space grows to 64 KB on first use and later calls leave it as is. Only the low 16
        // bits index it, so bits 16 to 23 are ignored.
        space.resize(0x10000);
        return space[address & 0xFFFF];
    }

  private:
    std::map<uint8_t, std::vector<uint8_t>> memory_;
};

class ValueTree : public ::testing::Test {
  protected:
    // The skip checks only shapes.cdb, even for tests that load sieve.
    void SetUp() override {
        if (!fs::exists(fs::path(EXAMPLES_DIR) / "shapes.cdb"))
            GTEST_SKIP() << "SDCC examples were not built";
    }
    void load(const char* program) {
        std::string error;
        // The error is shown only when the debug information is missing, not from the return value
        // of loadSymbols.
        frontend::loadSymbols(engine, (fs::path(EXAMPLES_DIR) / program).string(), &error);
        ASSERT_TRUE(frontend::symbols().hasDebugInfo()) << error;
    }
    // Tagged address of a global, from the debug records.
    uint32_t at(const char* name, uint8_t tag) {
        const symbols::Variable* v = frontend::symbols().findVariable(name, nullptr);
        EXPECT_NE(v, nullptr) << name;
        // The tag goes in the top byte, over the record's address. An unknown name records a
        // failure and yields address 0, so a later put writes to data address 0.
        return v == nullptr ? 0 : (uint32_t{tag} << 24) | v->address;
    }
    void put(uint32_t address, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            target.byte(address + static_cast<uint32_t>(i)) = bytes[i];
    }
    frontend::ValueNode node(const std::string& expression,
                             frontend::ValueFormat format = frontend::ValueFormat::Natural) {
        // On failure the expression and message are recorded and a default node is returned, so
        // later checks fail rather than crash.
        frontend::ValueNode n;
        frontend::ExprError error;
        EXPECT_TRUE(frontend::evaluateNode(engine, expression, format, n, error))
            << expression << ": " << error.message;
        return n;
    }
    // Asks for count children starting at first. The engine may return fewer, for example when the
    // window runs past the last element or member.
    std::vector<frontend::ValueNode> children(const frontend::ValueNode& parent, uint32_t first,
                                              uint32_t count) {
        std::vector<frontend::ValueNode> out;
        std::string error;
        EXPECT_TRUE(frontend::nodeChildren(engine, parent, first, count,
                                           frontend::ValueFormat::Natural, out, error))
            << parent.expression << ": " << error;
        return out;
    }

    MemoryTarget target;
    std::ostringstream out, err;
    // Declared after target, so target is constructed first and still exists when engine is built
    // on it.
    frontend::Engine engine{target, out, err};
};

TEST_F(ValueTree, structsArraysAndPointersOpenIntoChildrenThatNameThemselvesAgain) {
    load("shapes.ihx");
    const uint32_t shapes = at("shapes", AG_TAG_DATA);
    // shapes[1] = {kind 1, origin_x 1, origin_y -1, corner {11, 21}}: 9 bytes each.
    put(shapes + 9, {1, 1, 0, 0xFF, 0xFF, 11, 0, 21, 0});
    const uint32_t total = at("total_area", AG_TAG_XDATA);
    put(total, {0x58, 0x02, 0, 0});
    // The pointer gets only the low 16 bits of total's tagged address. Its type already says
    // xdata, so "*tally" finds total_area.
    put(at("tally", AG_TAG_DATA), {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8)});

    const frontend::ValueNode all = node("shapes");
    EXPECT_EQ(all.type, "struct shape [3]");
    EXPECT_EQ(all.children, 3u);
    // An aggregate is not assignable as a whole; its scalar members, such as origin_y, are.
    EXPECT_FALSE(all.assignable);
    const std::vector<frontend::ValueNode> one = children(all, 1, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "[1]");
    EXPECT_EQ(one[0].expression, "shapes[1]");
    EXPECT_EQ(one[0].value, "{kind = 1, origin_x = 1, origin_y = -1, corner = {x = 11, y = 21}}");
    // Asking for 10 children of a 4-member struct returns only the 4.
    const std::vector<frontend::ValueNode> members = children(one[0], 0, 10);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[2].name, "origin_y");
    EXPECT_EQ(members[2].value, "-1");
    EXPECT_EQ(members[2].type, "int");
    EXPECT_TRUE(members[2].assignable);
    EXPECT_EQ(members[3].expression, "shapes[1].corner");
    EXPECT_EQ(members[3].children, 2u);
    // The expression a child carries evaluates to the same value.
    EXPECT_EQ(node(members[3].expression).value, members[3].value);

    const frontend::ValueNode tally = node("tally");
    EXPECT_EQ(tally.type, "long __xdata *");
    EXPECT_EQ(tally.children, 1u);
    const std::vector<frontend::ValueNode> target = children(tally, 0, 1);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].name, "*tally");
    // The bytes 0x58 0x02 0 0 read little-endian give 0x0258 = 600.
    EXPECT_EQ(target[0].value, "600");
    // In hex, -1 in the 16-bit int shows as 0xffff, not with a sign.
    EXPECT_EQ(node("shapes[1]", frontend::ValueFormat::Hex).value,
              "{kind = 0x1, origin_x = 0x1, origin_y = 0xffff, corner = {x = 0xb, y = 0x15}}");
    // A computed value has no place and takes no assignment.
    const frontend::ValueNode sum = node("shapes[1].corner.x + 1");
    EXPECT_EQ(sum.where, "");
    EXPECT_FALSE(sum.assignable);
    EXPECT_EQ(sum.children, 0u);
}

TEST_F(ValueTree, aLargeArrayIsFetchedAWindowAtATimeAndItsSummaryIsBounded) {
    load("sieve.ihx");
    const uint32_t flags = at("flags", AG_TAG_XDATA);
    put(flags + 4095, {7});
    const frontend::ValueNode all = node("flags");
    EXPECT_EQ(all.children, 4096u);
    // The summary stops after 200 of the 4096 elements and ends with "...". Element 4095, which
    // holds 7, does not reach it.
    EXPECT_EQ(all.value, "{0 <repeats 200 times>...}");
    const std::vector<frontend::ValueNode> tail = children(all, 4000, 200);
    // The window 4000..4199 is cut at the array's end: 4096 - 4000 = 96 nodes.
    ASSERT_EQ(tail.size(), 96u);
    EXPECT_EQ(tail.front().name, "[4000]");
    EXPECT_EQ(tail.back().expression, "flags[4095]");
    EXPECT_EQ(tail.back().value, "7");
}

TEST_F(ValueTree, assignmentWritesTheNodesPlaceAndRefusesWhatDoesNotFit) {
    load("shapes.ihx");
    const uint32_t shapes = at("shapes", AG_TAG_DATA);
    const uint32_t origin = at("origin", AG_TAG_DATA);
    // origin.x = 1 and origin.y = 2, each a little-endian 16-bit int.
    put(origin, {1, 0, 2, 0});
    frontend::ValueNode x = node("shapes[1].corner.x");
    frontend::ValueNode written;
    frontend::ExprError error;
    // The right side is a full expression: origin.y * 100 + 1 = 2 * 100 + 1 = 201.
    ASSERT_TRUE(frontend::assignNode(engine, x, "origin.y * 100 + 1",
                                     frontend::ValueFormat::Natural, written, error))
        << error.message;
    EXPECT_EQ(written.value, "201");
    // corner.x sits 5 bytes into the 9-byte struct, after kind (1 byte) and origin_x and origin_y
    // (2 bytes each). Its low byte is 201 and its high byte 0.
    EXPECT_EQ(target.byte(shapes + 9 + 5), 201);
    EXPECT_EQ(target.byte(shapes + 9 + 6), 0);

    const frontend::ValueNode kind = node("shapes[2].kind");
    // 256 needs 9 bits, so the 8-bit kind refuses it before anything reaches memory.
    EXPECT_FALSE(frontend::assignNode(engine, kind, "255 + 1", frontend::ValueFormat::Natural,
                                      written, error));
    EXPECT_EQ(error.message, "256 does not fit in unsigned char (8 bits)");
    EXPECT_EQ(error.position, 0u);
    // shapes + 18 is shapes[2].kind, which is still 0 after the refused assignment.
    EXPECT_EQ(target.byte(shapes + 18), 0) << "nothing written";
    EXPECT_FALSE(frontend::assignNode(engine, kind, "origin.", frontend::ValueFormat::Natural,
                                      written, error));
    // The error position is 7, the end of "origin.", where a member name is missing.
    EXPECT_EQ(error.position, 7u);
}

}  // namespace
