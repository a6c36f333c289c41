// Option string: reading into the settings block and writing it back.

#include "driver/session/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/session/state.h"

namespace telvora {
namespace {

constexpr char DEFAULT_TEXT[] =
    "-O2 -R1.000 -W0 -L1, -U5, -C1 -EE0 -ES0 -ED0 -FLE0 -FL1A0 -FL1S0 -FL2A0 -FL2S0 -FL3A0 "
    "-FL3S0 -VD1 -VV3 -H0 -N1 -S1 -A0 -G0 -Q1000000 -J256 -ACMD0 -ALD0 -ALE0 -AWU0 -ASES0 "
    "-ABV0 -ACES0 -AFN1 -ACH0";

std::string written() {
    char buffer[1024];
    writeOptions(buffer, sizeof buffer);
    return buffer;
}

class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override { resetSessionState(); }
    void TearDown() override { resetSessionState(); }
};

TEST_F(OptionsTest, emptyTextRoundTripsToTheDefaultString) {
    readOptions("", "");
    EXPECT_EQ(written(), DEFAULT_TEXT);
    readOptions(nullptr, nullptr);
    EXPECT_EQ(written(), DEFAULT_TEXT);
}

TEST_F(OptionsTest, defaultStringReadsBackUnchanged) {
    readOptions("", DEFAULT_TEXT);
    EXPECT_EQ(written(), DEFAULT_TEXT);
}

struct FieldCase {
    const char* text;
    const char* what;
    int64_t (*field)(const Settings&);
    int64_t expected;
};

const FieldCase FIELD_CASES[] = {
    {"-T7", "JTAG from any other number",
     [](const Settings& s) -> int64_t { return s.interfaceType; }, INTERFACE_JTAG},
    {"-T0", "WBUS", [](const Settings& s) -> int64_t { return s.interfaceType; }, INTERFACE_WBUS},
    {"", "YBUS by default", [](const Settings& s) -> int64_t { return s.interfaceType; },
     INTERFACE_YBUS},
    {"-VV0", "choice 4", [](const Settings& s) -> int64_t { return s.voltageLevel; }, 4},
    {"-VV1", "choice 3", [](const Settings& s) -> int64_t { return s.voltageLevel; }, 3},
    {"-VV2", "choice 2", [](const Settings& s) -> int64_t { return s.voltageLevel; }, 2},
    {"-VV9", "choice 1", [](const Settings& s) -> int64_t { return s.voltageLevel; }, 1},
    {"-ACMD10198171", "command byte 0", [](const Settings& s) -> int64_t { return s.flashCmd[0]; },
     0x9B},
    {"-ACMD10198171", "command byte 1", [](const Settings& s) -> int64_t { return s.flashCmd[1]; },
     0x9C},
    {"-ACMD10198171", "command byte 2", [](const Settings& s) -> int64_t { return s.flashCmd[2]; },
     0x9B},
    {"-ALD67305985", "load byte 3", [](const Settings& s) -> int64_t { return s.loadSfr[3]; },
     0x04},
    {"-ALD67305985", "load byte 0", [](const Settings& s) -> int64_t { return s.loadSfr[0]; },
     0x01},
    {"-VD0", "don't ask forced on", [](const Settings& s) -> int64_t { return s.voltageDontAsk; },
     1},
    {"-AFN0", "flash count at least 1", [](const Settings& s) -> int64_t { return s.flashCount; },
     1},
    {"-AFN3", "flash count", [](const Settings& s) -> int64_t { return s.flashCount; }, 3},
    {"-L0, -U3,", "number ends at the comma",
     [](const Settings& s) -> int64_t { return s.uploadFlags; }, 3},
    {"-S7", "segments flag stored as 1",
     [](const Settings& s) -> int64_t { return s.executableOnly; }, 1},
    {"-S-2", "segments flag stored as 0",
     [](const Settings& s) -> int64_t { return s.executableOnly; }, 0},
    {"-F12", "clock from an integer",
     [](const Settings& s) -> int64_t { return static_cast<int64_t>(s.clockMHz * 1000); }, 12000},
    {"-R0.25", "clock as a float",
     [](const Settings& s) -> int64_t { return static_cast<int64_t>(s.clockMHz * 1000); }, 250},
    {"-J513", "trace enable", [](const Settings& s) -> int64_t { return s.traceEnable; }, 2},
    {"-J513", "trace size", [](const Settings& s) -> int64_t { return s.traceSize; }, 1},
    {"-A1", "run CPU at the end", [](const Settings& s) -> int64_t { return s.runAtEnd; }, 1},
    {"-ACES64 -ASES512", "sector size", [](const Settings& s) -> int64_t { return s.flashSes; },
     512},
    {"-ACES64 -ASES512", "chip erase size", [](const Settings& s) -> int64_t { return s.flashCes; },
     64},
    {"-ACH5", "write cache", [](const Settings& s) -> int64_t { return s.flashCh; }, 5},
    {"-IR1 -IO2 -DR3 -DO4", "IR prefix", [](const Settings& s) -> int64_t { return s.chain[0]; },
     1},
    {"-IR1 -IO2 -DR3 -DO4", "DR postfix", [](const Settings& s) -> int64_t { return s.chain[3]; },
     4},
    {"-FL2S4096 -FLE1", "flash space 2 size",
     [](const Settings& s) -> int64_t { return s.flashSpace[1][1]; }, 4096},
    {"-FL2S4096 -FLE1", "flash spaces on",
     [](const Settings& s) -> int64_t { return s.flashSpacesOn; }, 1},
    {"-BX2 -B5 -B6 -B7", "bank bytes stored up to -BX",
     [](const Settings& s) -> int64_t { return s.bankBytesStored; }, 2},
    {"-BX2 -B5 -B6 -B7", "second bank byte",
     [](const Settings& s) -> int64_t { return s.bankBytes[1]; }, 6},
    {"-G-H1", "a '-' inside a value starts a new option",
     [](const Settings& s) -> int64_t { return s.hotAttach; }, 1},
    {"-O99999999999", "numbers saturate",
     [](const Settings& s) -> int64_t { return s.downloadFlags; }, INT32_MAX},
};

TEST_F(OptionsTest, readsEachOptionIntoItsField) {
    for (const FieldCase& c : FIELD_CASES) {
        readOptions("", c.text);
        EXPECT_EQ(c.field(settings()), c.expected) << c.text << ": " << c.what;
    }
}

TEST_F(OptionsTest, voltageChoiceWritesBackInItsOwnNumbering) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {{"-VV0", "-VV0 "}, {"-VV9", "-VV3 "}, {"-VV2", "-VV2 "}, {"-VV1", "-VV1 "}};
    for (const auto& c : cases) {
        readOptions("", c.text);
        EXPECT_NE(written().find(c.written), std::string::npos) << c.text;
    }
}

TEST_F(OptionsTest, missingKeysFallBackToTheirDefaultsAtEachRead) {
    readOptions("", "-ACMD10198171 -ALD67305985 -T1 -MFtrace.txt");
    readOptions("", "-O1");
    EXPECT_EQ(written().find("-ACMD0 -ALD0"), written().find("-ACMD"));
    EXPECT_EQ(settings().interfaceType, INTERFACE_YBUS);
    EXPECT_STREQ(settings().textMF, "");
}

TEST_F(OptionsTest, valuesWithoutDefaultsSurviveARead) {
    readOptions("", "-H1 -EE1 -ES4096 -ED8191 -ABV255 -FAS7");
    readOptions("", "");
    EXPECT_EQ(settings().hotAttach, 1);
    EXPECT_EQ(settings().excludeEnd, 8191);
    EXPECT_EQ(settings().blankValue, 255);
    EXPECT_EQ(settings().keptFas, 7);
}

TEST_F(OptionsTest, textsEndAtWhiteSpaceAndStayWithinTheirField) {
    readOptions("C:\\Keil\\vendrik.exe", "-MFtrace.txt -MDdump.bin -L0");
    EXPECT_STREQ(settings().textMF, "trace.txt");
    EXPECT_STREQ(settings().textMD, "dump.bin");
    EXPECT_STREQ(settings().updaterPath, "C:\\Keil\\vendrik.exe");
    EXPECT_EQ(settings().downloadAtStart, 0);

    std::string longText = "-MF" + std::string(600, 'x');
    readOptions(std::string(600, 'p').c_str(), longText.c_str());
    EXPECT_EQ(std::strlen(settings().textMF), TEXT_FIELD_SIZE - 1);
    EXPECT_EQ(std::strlen(settings().updaterPath), TEXT_FIELD_SIZE - 1);
}

TEST_F(OptionsTest, writerNeverPassesTheBufferAndReportsTheWholeLength) {
    readOptions("", "");
    char small[16];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(writeOptions(small, sizeof small), std::strlen(DEFAULT_TEXT));
    EXPECT_EQ(std::string(small), std::string(DEFAULT_TEXT, sizeof small - 1));
}

}  // namespace
}  // namespace telvora
