// Intel HEX reading, writing and the faults named on bad input.
#include "cpu51/ihex.h"

#include <gtest/gtest.h>

#include "cpu51/core.h"

namespace cpu51 {
namespace {

TEST(HexReader, readsDataSegmentAndLinearRecords) {
    const std::string good =
        ":0300000002003EBD\r\n"
        ":020000021000EC\n"  // segment base 0x10000
        ":0100050042B8\n"
        ":020000040002F8\n"  // linear base 0x20000
        ":02FFFF00AABB9B\n"
        ":00000001FF\n";
    HexImage image;
    HexError error;
    ASSERT_TRUE(readHex(good, image, error)) << error.message;
    ASSERT_EQ(image.chunks.size(), 3u);
    EXPECT_EQ(image.chunks[0].address, 0x0000u);
    EXPECT_EQ(image.chunks[0].bytes, (std::vector<uint8_t>{0x02, 0x00, 0x3E}));
    EXPECT_EQ(image.chunks[1].address, 0x10005u);
    EXPECT_EQ(image.chunks[2].address, 0x2FFFFu);
    EXPECT_EQ(image.byteCount(), 6u);
    EXPECT_EQ(image.highestEnd(), 0x30001u);
}

struct BadHex {
    const char* what;
    std::string text;
    size_t line;
    const char* fault;
};

class HexReaderFault : public ::testing::TestWithParam<BadHex> {};

TEST_P(HexReaderFault, namesLineAndFaultAndChangesNothing) {
    const BadHex& c = GetParam();
    HexImage image;
    image.chunks.push_back(HexChunk{0x1234, {0x55}});
    HexError error;
    EXPECT_FALSE(readHex(c.text, image, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.fault), std::string::npos) << error.message;
    ASSERT_EQ(image.chunks.size(), 1u);
    EXPECT_EQ(image.chunks[0].address, 0x1234u);
}

const BadHex kBadHex[] = {
    {"badChecksum", ":0300000002003EBD\n:0100050042B9\n:00000001FF\n", 2, "bad checksum"},
    {"nonHex", ":0300000002G03EBB\n", 1, "non-hex character 'G'"},
    {"countTooLarge", ":0400000002003EBB\n", 1, "bad length"},
    {"oddDigits", ":0300000002003EB\n", 1, "bad length"},
    {"tooShort", ":0000\n", 1, "bad length"},
    {"noColon", "0300000002003EBB\n", 1, "does not start with ':'"},
    {"unknownType", ":00000007F9\n", 1, "unknown record type 0x07"},
    {"badLinearLength", ":0100000400FB\n", 1, "bad length"},
    {"beyond16MB", ":020000040100F9\n:01000000AA55\n:00000001FF\n", 2, "16 MB"},
    {"missingEnd", ":0300000002003EBD\n", 0, "missing end-of-file record"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HexReaderFault, ::testing::ValuesIn(kBadHex),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(HexWriter, roundTripsAcross64kBoundariesWithLinearRecords) {
    HexImage image;
    std::vector<uint8_t> big(40);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    image.chunks.push_back(HexChunk{0x00FFF0, big});
    image.chunks.push_back(HexChunk{0xFFFFFE, {0x01, 0x02}});
    std::string text = writeHex(image);
    EXPECT_NE(text.find(":020000040001F9\n"), std::string::npos);
    EXPECT_NE(text.find(":0200000400FFFB\n"), std::string::npos);
    HexImage back;
    HexError error;
    ASSERT_TRUE(readHex(text, back, error)) << error.message;
    ASSERT_EQ(back.chunks.size(), 2u);
    EXPECT_EQ(back.chunks[0].address, 0x00FFF0u);
    EXPECT_EQ(back.chunks[0].bytes, big);
    EXPECT_EQ(back.chunks[1].address, 0xFFFFFEu);
    EXPECT_EQ(text.substr(text.size() - 12), ":00000001FF\n");
}

TEST(HexReader, missingFileIsNamed) {
    HexImage image;
    HexError error;
    EXPECT_FALSE(readHexFile("/nonexistent/x.ihx", image, error));
    EXPECT_NE(error.message.find("cannot open /nonexistent/x.ihx"), std::string::npos);
}

TEST(HexReader, loadsIntoCodeMemory) {
    HexImage image;
    HexError error;
    ASSERT_TRUE(readHex(":020000040001F9\n:020010001234A8\n:00000001FF\n", image, error))
        << error.message;
    Cpu cpu;
    loadHexIntoCode(image, cpu);
    EXPECT_EQ(cpu.code(0x010010), 0x12);
    EXPECT_EQ(cpu.code(0x010011), 0x34);
}

}  // namespace
}  // namespace cpu51
