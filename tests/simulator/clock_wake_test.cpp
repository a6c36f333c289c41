// A timer that waits for its next increment through the instruction hook
// must be seen exactly as one whose host timer is called after every
// instruction: each program runs both ways on tlvsim's host and every
// instruction leaves the same registers, clock count and serial output.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "simulator/core/timing.h"
#include "tests/simulator/sim_fixture.h"

namespace tlv51test {
namespace {

// LJMP 0x0030; timer 0 and timer 1 interrupts count in 0x33 and 0x31;
// timer 1 as the UART's 9600-baud clock (mode 2, reload 0xFD), UART mode 1.
const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> kFrame = {
    {0x0000, {0x02, 0x00, 0x30}},
    {0x000B, {0x05, 0x33, 0x32}},
    {0x001B, {0x05, 0x31, 0x32}},
    {0x0030, {0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0x75, 0x98, 0x50, 0xD2, 0x8E}},
};
constexpr uint32_t kBody = 0x003E;

struct WakeCase {
    const char* name;
    std::vector<uint8_t> body;
};

void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.name;
}

const WakeCase kCases[] = {
    // loop: MOV A,TL1; MOV 32h,A; SJMP loop
    {"readTl1MidCount", {0xE5, 0x8B, 0xF5, 0x32, 0x80, 0xFA}},
    // loop: JNB TF1,$; CLR TF1; INC 30h; SJMP loop
    {"tf1Polled", {0x30, 0x8F, 0xFD, 0xC2, 0x8F, 0x05, 0x30, 0x80, 0xF7}},
    // SETB ET1; SETB EA; loop: MOV A,TL1; NOP; SJMP loop
    {"tf1TakenAsInterrupt", {0xD2, 0xAB, 0xD2, 0xAF, 0xE5, 0x8B, 0x00, 0x80, 0xFB}},
    // MOV SBUF,#55h; 256 x DJNZ; MOV TH1,#0FAh; JNB TI,$; CLR TI; MOV SBUF,#41h; JNB TI,$; SJMP $
    {"baudChangedMidByte", {0x75, 0x99, 0x55, 0x7F, 0x00, 0xDF, 0xFE, 0x75, 0x8D, 0xFA, 0x30, 0x99,
                            0xFD, 0xC2, 0x99, 0x75, 0x99, 0x41, 0x30, 0x99, 0xFD, 0x80, 0xFE}},
    // The same with SMOD0 set mid-byte (ORL PCON,#80h).
    {"smodSetMidByte", {0x75, 0x99, 0x55, 0x7F, 0x00, 0xDF, 0xFE, 0x43, 0x87, 0x80, 0x30, 0x99,
                        0xFD, 0xC2, 0x99, 0x75, 0x99, 0x41, 0x30, 0x99, 0xFD, 0x80, 0xFE}},
    // loop: CLR TR1; NOP; NOP; MOV A,TL1; SETB TR1; NOP; MOV A,TL1; NOP; NOP; SJMP loop
    {"stoppedAndStartedByTr1",
     {0xC2, 0x8E, 0x00, 0x00, 0xE5, 0x8B, 0xD2, 0x8E, 0x00, 0xE5, 0x8B, 0x00, 0x00, 0x80, 0xF1}},
    // loop: MOV TMOD,#10h; MOV A,TL1; MOV A,TH1; NOP; MOV TMOD,#20h; MOV A,TL1; NOP; NOP; SJMP loop
    {"modeChangedBackAndForth",
     {0x75, 0x89, 0x10, 0xE5, 0x8B, 0xE5, 0x8D, 0x00, 0x75, 0x89, 0x20, 0xE5, 0x8B, 0x00, 0x00,
      0x80, 0xEF}},
    // Timer 0 in mode 2 (reload 0xF8) with its interrupt, beside timer 1:
    // MOV TMOD,#22h; MOV TH0,#0F8h; SETB TR0; SETB ET0; SETB EA; loop: MOV A,TL0; SJMP loop
    {"timer0InterruptBesideTheBaudClock",
     {0x75, 0x89, 0x22, 0x75, 0x8C, 0xF8, 0xD2, 0x8C, 0xD2, 0xA9, 0xD2, 0xAF, 0xE5, 0x8A, 0x80,
      0xFC}},
};

// What one instruction leaves behind.
struct Seen {
    uint32_t pc;
    uint64_t clockPeriods;
    std::array<uint8_t, 128> sfrs;
    std::array<uint8_t, 4> counters;  // 0x30..0x33
    size_t serialBytes;
    bool operator==(const Seen& o) const {
        return pc == o.pc && clockPeriods == o.clockPeriods && sfrs == o.sfrs &&
               counters == o.counters && serialBytes == o.serialBytes;
    }
};

class ClockWakeTest : public SimFixture, public ::testing::WithParamInterface<WakeCase> {
  protected:
    std::vector<Seen> runProgram(bool clockWakes, std::vector<uint32_t>& serial) {
        fresh();
        EXPECT_TRUE(attach());
        tlv51::chip.clockWakes = clockWakes;
        for (unsigned a = 0; a < 0x100; ++a) host().cpu().setIram(static_cast<uint8_t>(a), 0);
        for (const auto& [at, bytes] : kFrame)
            for (size_t i = 0; i < bytes.size(); ++i) host().cpu().setCode(at + i, bytes[i]);
        const std::vector<uint8_t>& body = GetParam().body;
        for (size_t i = 0; i < body.size(); ++i) host().cpu().setCode(kBody + i, body[i]);
        serial.clear();
        host().serialOut = [&serial](uint32_t v) { serial.push_back(v); };
        std::vector<Seen> seen;
        host().step(kSteps, [&](uint32_t) {
            Seen s{};
            s.pc = host().cpu().pc();
            s.clockPeriods = tlv51::clockPeriods();
            for (unsigned i = 0; i < 128; ++i) s.sfrs[i] = sfr(static_cast<uint8_t>(0x80 + i));
            for (unsigned i = 0; i < 4; ++i)
                s.counters[i] = host().cpu().iram(static_cast<uint8_t>(0x30 + i));
            s.serialBytes = serial.size();
            seen.push_back(s);
        });
        return seen;
    }
    // Two bytes at 9600 baud and more than 20 timer-1 overflows per byte.
    static constexpr uint64_t kSteps = 14000;
};

TEST_P(ClockWakeTest, everyInstructionSeesWhatAHostTimerAfterEachOneGives) {
    std::vector<uint32_t> serialPolled, serialWoken;
    const std::vector<Seen> polled = runProgram(false, serialPolled);
    const std::vector<Seen> woken = runProgram(true, serialWoken);
    ASSERT_EQ(polled.size(), woken.size());
    for (size_t i = 0; i < polled.size(); ++i)
        ASSERT_TRUE(polled[i] == woken[i])
            << "first difference after instruction " << i + 1 << " at PC " << polled[i].pc;
    EXPECT_EQ(serialPolled, serialWoken);
}

INSTANTIATE_TEST_SUITE_P(Programs, ClockWakeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WakeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tlv51test
