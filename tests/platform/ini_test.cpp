#include "platform/ini/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/temp_dir.h"

namespace {

namespace ini = platform::ini;

class IniFile : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string content() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    platformtest::TempDir temp_;
    const std::string& dir_ = temp_.path();
    const std::string path_ = temp_ / "quilloconf.ini";
};

TEST_F(IniFile, readsAreCaseInsensitiveAndFallBackToTheDefault) {
    put("; notice\n[Trace]\nEnable = TRUE \nSize=0xF8\n\n[miar]\nBUEE=\"0x12\"\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"TRACE", "ENABLE", "TRUE"},   // mixed case section and key, blanks trimmed
        {"trace", "size", "0xF8"},     //
        {"MIAR", "buee", "0x12"},      // quotes removed
        {"MIAR", "BOOTSEL", "dflt"},   // missing key
        {"NOSUCH", "ENABLE", "dflt"},  // missing section
    };
    for (const auto& c : cases) {
        char buf[20];
        ini::getProfileString(c.section, c.key, "dflt", buf, sizeof buf, path_);
        EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key;
    }
}

TEST_F(IniFile, longValuesAreCutToTheBufferAndTerminated) {
    put("[S]\nK=0123456789ABCDEF\n");
    struct Case {
        size_t capacity;
        const char* expected;
        size_t count;
    };
    const Case cases[] = {{20, "0123456789ABCDEF", 16},
                          {17, "0123456789ABCDEF", 16},
                          {16, "0123456789ABCDE", 15},
                          {5, "0123", 4},
                          {1, "", 0}};
    for (const auto& c : cases) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(ini::getProfileString("s", "k", "", buf, c.capacity, path_), c.count);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(buf[c.capacity], '#') << "wrote past capacity " << c.capacity;
    }
    // A long default is cut the same way.
    char small[4];
    EXPECT_EQ(ini::getProfileString("s", "none", "defaultvalue", small, sizeof small, path_), 3u);
    EXPECT_STREQ(small, "def");
}

TEST_F(IniFile, missingFileReadsAsDefaults) {
    char buf[8] = "x";
    EXPECT_EQ(ini::getProfileString("TRACE", "ENABLE", "", buf, sizeof buf, path_), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ini::getProfileInt("TRACE", "SIZE", 77, path_), 77);
    EXPECT_TRUE(ini::sectionNames(path_).empty());
}

TEST_F(IniFile, firstWriteCreatesFileAndSection) {
    ASSERT_TRUE(ini::writeProfileString("TRACE", "ENABLE", "TRUE", path_));
    ASSERT_TRUE(ini::writeProfileString("TRACE", "SIZE", "0x1F", path_));
    ASSERT_TRUE(ini::writeProfileString("MIAR", "BUEE", "0xFF", path_));
    EXPECT_EQ(content(), "[TRACE]\r\nENABLE=TRUE\r\nSIZE=0x1F\r\n\r\n[MIAR]\r\nBUEE=0xFF\r\n");
    EXPECT_EQ(ini::getProfileString("trace", "size", "", path_), "0x1F");
}

TEST_F(IniFile, writeReplacesKeyInPlaceAndKeepsOtherLines) {
    put(";\n; notice\n;\n\n[TRACE]\nEnable=FALSE\n; keep me\nSIZE=0x10\n\n[MIAR]\nBUEE=0x01\n");
    ASSERT_TRUE(ini::writeProfileString("trace", "ENABLE", "TRUE", path_));
    ASSERT_TRUE(ini::writeProfileString("Trace", "NEW", "1", path_));
    EXPECT_EQ(content(),
              ";\n; notice\n;\n\n[TRACE]\nEnable=TRUE\n; keep me\nSIZE=0x10\nNEW=1\n\n[MIAR]\n"
              "BUEE=0x01\n");
}

TEST_F(IniFile, writeThroughALinkKeepsTheLink) {
    put("[A]\nK=1\n");
    const std::string link = temp_ / "link.ini";
    ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
    ASSERT_TRUE(ini::writeProfileString("A", "K", "2", link));
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(content(), "[A]\nK=2\n");
}

TEST_F(IniFile, unwritableFileGivesErrorAndChangesNothing) {
    put("[A]\nK=1\n");
    std::string before = content();
    // A folder standing where the file should be, and a file where a folder
    // should be: both refuse the write whatever the permissions.
    ASSERT_EQ(::mkdir((dir_ + "/folder.ini").c_str(), 0755), 0);
    EXPECT_FALSE(ini::writeProfileString("A", "K", "2", dir_ + "/folder.ini"));
    EXPECT_FALSE(ini::writeProfileString("A", "K", "2", path_ + "/inner.ini"));
    EXPECT_EQ(content(), before);
    if (::geteuid() != 0) {
        ::chmod(path_.c_str(), 0444);
        EXPECT_FALSE(ini::writeProfileString("A", "K", "2", path_));
        EXPECT_EQ(content(), before);
    }
}

TEST_F(IniFile, intReadsDecimalHexAndDefault) {
    put("[N]\nDec=42\nHex=0x1F\nNeg=-3\nText=abc\nEmpty=\n");
    struct Case {
        const char* key;
        int expected;
    };
    const Case cases[] = {{"dec", 42}, {"HEX", 31},  {"neg", -3},
                          {"text", 0}, {"empty", 0}, {"absent", 9}};
    for (const auto& c : cases)
        EXPECT_EQ(ini::getProfileInt("n", c.key, 9, path_), c.expected) << c.key;
}

TEST_F(IniFile, deleteAndListNames) {
    put("[One]\na=1\nb=2\n[Two]\nc=3\n");
    EXPECT_EQ(ini::sectionNames(path_), (std::vector<std::string>{"One", "Two"}));
    ASSERT_TRUE(ini::deleteKey("one", "A", path_));
    EXPECT_EQ(ini::keyNames("ONE", path_), (std::vector<std::string>{"b"}));
    ASSERT_TRUE(ini::deleteSection("two", path_));
    EXPECT_EQ(ini::sectionNames(path_), (std::vector<std::string>{"One"}));
    EXPECT_TRUE(ini::deleteKey("gone", "x", path_));
}

}  // namespace
