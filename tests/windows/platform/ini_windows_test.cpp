/*
 * Exercises platform::ini's profile functions against real files, checking that they read and
 * write like the Windows private-profile API. Section and key lookup ignore case, values are
 * trimmed and unquoted, and copies are cut to the buffer's capacity. Listing, deletion and failure
 * results are checked too. The ProfileFile fixture gives each test a fresh temporary folder and a
 * file path inside it. put writes raw bytes there and content reads them back, so tests can
 * inspect what a write left on disk. Some checks read through GetPrivateProfileStringA to show
 * other Windows programs see the same data.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "tests/windows/platform/temp_folder.h"

namespace {

namespace ini = platform::ini;
using Names = std::vector<std::string>;

class ProfileFile : public ::testing::Test {
  protected:
    // Stops the test before any file work if the temporary folder has no path.
    void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }

    // Binary mode keeps the "\r\n" endings as given; text mode would turn each '\n' into "\r\n"
    // and double the carriage returns.
    void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string content() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    wintest::TempFolder temp_;
    // Declared after temp_, so it is initialised after the folder exists.
    const std::string path_ = temp_ / "quilloconf.ini";
};

TEST_F(ProfileFile, crlfFileReadsCaseInsensitivelyWithDefaultsAndQuotesRemoved) {
    // The file has a comment line, a blank line, a quoted value and a key with an empty value.
    put("; notice\r\n[Trace]\r\nEnable = TRUE \r\nSize=0xF8\r\n\r\n[miar]\r\nBUEE=\"0x12\"\r\n"
        "Empty=\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"TRACE", "ENABLE", "TRUE"},   // other case, blanks trimmed
        {"trace", "size", "0xF8"},     //
        {"MIAR", "buee", "0x12"},      // quotes removed
        {"MIAR", "EMPTY", ""},         // present but empty: not the default
        {"MIAR", "BOOTSEL", "dflt"},   // missing key
        {"NOSUCH", "ENABLE", "dflt"},  // missing section
    };
    for (const auto& c : cases) {
        char buf[20];
        // A 20-byte buffer holds every expected value, so both overloads must agree exactly.
        ini::getProfileString(c.section, c.key, "dflt", buf, sizeof buf, path_);
        EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(ini::getProfileString(c.section, c.key, "dflt", path_), c.expected);
    }
    // The "0x" prefix is read as hex: 0xF8 gives 248.
    EXPECT_EQ(ini::getProfileInt("trace", "SIZE", 7, path_), 0xF8);
    // A present but empty value yields 0, not the default 7.
    EXPECT_EQ(ini::getProfileInt("miar", "EMPTY", 7, path_), 0);
    EXPECT_EQ(ini::getProfileInt("miar", "absent", 7, path_), 7);
}

TEST_F(ProfileFile, valuesAreCutToCapacityAndLongOnesReadWhole) {
    const std::string longValue(5000, 'v');
    put("[S]\r\nK=0123456789ABCDEF\r\nLong=" + longValue + "\r\n");
    struct Case {
        size_t capacity;
        const char* expected;
    };
    // Capacity counts the terminating NUL. 17 fits all 16 characters, 16 keeps 15, 5 keeps "0123",
    // and 1 leaves only the NUL. The return value is the number of characters copied.
    const Case cases[] = {{17, "0123456789ABCDEF"}, {16, "0123456789ABCDE"}, {5, "0123"}, {1, ""}};
    for (const auto& c : cases) {
        char buf[32];
        // The '#' filler lets buf[capacity] reveal any write beyond the given size.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(ini::getProfileString("s", "k", "", buf, c.capacity, path_),
                  std::strlen(c.expected));
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(buf[c.capacity], '#') << "wrote past capacity " << c.capacity;
    }
    // The string overload must return all 5000 characters, not a truncated prefix.
    EXPECT_EQ(ini::getProfileString("S", "LONG", "", path_), longValue);
}

TEST_F(ProfileFile, writesGoThroughTheSystemAndReadBackInOtherCase) {
    ASSERT_TRUE(ini::writeProfileString("TRACE", "ENABLE", "TRUE", path_));
    ASSERT_TRUE(ini::writeProfileString("TRACE", "SIZE", "0x1F", path_));
    ASSERT_TRUE(ini::writeProfileString("MIAR", "BUEE", "0xFF", path_));
    // Writing in lower case replaces the existing entry's value rather than adding a second entry.
    ASSERT_TRUE(ini::writeProfileString("trace", "enable", "FALSE", path_));
    EXPECT_EQ(ini::getProfileString("Trace", "Enable", "", path_), "FALSE");
    // What another Windows program sees.
    char raw[16];
    ::GetPrivateProfileStringA("trace", "size", "", raw, sizeof raw, path_.c_str());
    EXPECT_STREQ(raw, "0x1F");
    const std::string text = content();
    EXPECT_NE(text.find("[TRACE]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ENABLE=FALSE\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("enable"), std::string::npos) << "the key keeps its spelling";
}

TEST_F(ProfileFile, commentsAndOtherSectionsSurviveAWrite) {
    put("; notice\r\n[TRACE]\r\nEnable=FALSE\r\n; keep me\r\nSIZE=0x10\r\n\r\n[MIAR]\r\n"
        "BUEE=0x01\r\n");
    // The section is named in a different case from the file's "[TRACE]". The expected
    // "Enable=TRUE" shows the file's own key spelling is kept.
    ASSERT_TRUE(ini::writeProfileString("trace", "ENABLE", "TRUE", path_));
    const std::string text = content();
    for (const char* kept : {"; notice\r\n", "; keep me\r\n", "SIZE=0x10\r\n", "[MIAR]\r\n",
                             "BUEE=0x01\r\n", "Enable=TRUE\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
}

TEST_F(ProfileFile, namesAndDeletion) {
    put("[One]\r\na=1\r\nb=2\r\n[Two]\r\nc=3\r\n");
    // Names come back in file order, with the file's spelling.
    EXPECT_EQ(ini::sectionNames(path_), (Names{"One", "Two"}));
    EXPECT_EQ(ini::keyNames("one", path_), (Names{"a", "b"}));
    ASSERT_TRUE(ini::deleteKey("ONE", "A", path_));
    EXPECT_EQ(ini::keyNames("One", path_), (Names{"b"}));
    ASSERT_TRUE(ini::deleteSection("two", path_));
    EXPECT_EQ(ini::sectionNames(path_), (Names{"One"}));
    EXPECT_EQ(ini::getProfileString("Two", "c", "gone", path_), "gone");
    // Removing from an absent section counts as success.
    EXPECT_TRUE(ini::deleteKey("absent", "x", path_));
    EXPECT_TRUE(ini::keyNames("absent", path_).empty());

    // Lists longer than a first buffer come whole.
    Names many;
    // With their NULs, "One" plus Section0 to Section299 come to 3,494 bytes of names.
    for (int i = 0; i < 300; ++i) {
        many.push_back("Section" + std::to_string(i));
        ASSERT_TRUE(ini::writeProfileString(many.back(), "Key" + std::to_string(i), "1", path_));
    }
    // "One" was already in the file, so it stays first and new sections follow in write order.
    many.insert(many.begin(), "One");
    EXPECT_EQ(ini::sectionNames(path_), many);
}

TEST_F(ProfileFile, missingFileReadsAsDefaultsAndRemovingFromItCreatesNothing) {
    EXPECT_EQ(ini::getProfileString("TRACE", "ENABLE", "x", path_), "x");
    EXPECT_EQ(ini::getProfileInt("TRACE", "SIZE", 77, path_), 77);
    EXPECT_TRUE(ini::sectionNames(path_).empty());
    EXPECT_TRUE(ini::deleteKey("TRACE", "ENABLE", path_));
    EXPECT_TRUE(ini::deleteSection("TRACE", path_));
    // Neither deletion may create the file.
    EXPECT_EQ(::GetFileAttributesA(path_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ProfileFile, emptyPathIsNoFileAndNeverWinIni) {
    EXPECT_FALSE(ini::writeProfileString("TlvEmptyPath", "K", "v", ""));
    EXPECT_EQ(ini::getProfileString("TlvEmptyPath", "K", "dflt", ""), "dflt");
    EXPECT_TRUE(ini::deleteSection("TlvEmptyPath", ""));
    EXPECT_TRUE(ini::sectionNames("").empty());
    // GetProfileStringA reads the system-wide profile; getting "none" shows the empty-path write
    // went nowhere.
    char raw[8];
    ::GetProfileStringA("TlvEmptyPath", "K", "none", raw, sizeof raw);
    EXPECT_STREQ(raw, "none");
}

TEST_F(ProfileFile, relativePathMeansTheCurrentFolderNotTheWindowsOne) {
    char before[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryA(sizeof before, before), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryA(temp_.path().c_str()));
    // Results are kept and the directory is restored before any ASSERT can return early and leave
    // the process in the temp folder.
    const bool written = ini::writeProfileString("A", "K", "here", "relative.ini");
    const std::string read = ini::getProfileString("a", "k", "", "relative.ini");
    ::SetCurrentDirectoryA(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(read, "here");
    // Reading by absolute path proves the relative name resolved to the temp folder.
    char raw[8];
    ::GetPrivateProfileStringA("A", "K", "", raw, sizeof raw, (temp_ / "relative.ini").c_str());
    EXPECT_STREQ(raw, "here");
}

TEST_F(ProfileFile, unwritableFileGivesFalseAndChangesNothing) {
    put("[A]\r\nK=1\r\n");
    // A directory with the file's name makes the write fail to open it.
    ASSERT_TRUE(::CreateDirectoryA((temp_ / "folder.ini").c_str(), nullptr));
    EXPECT_FALSE(ini::writeProfileString("A", "K", "2", temp_ / "folder.ini"));
    EXPECT_FALSE(ini::writeProfileString("A", "K", "2", temp_ / "no-folder\\x.ini"));
    ASSERT_TRUE(::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine run by root may write a read-only file anyway: nothing to show then.
    HANDLE probe =
        ::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Only checks refusal when the read-only attribute really blocks a write handle.
    if (probe == INVALID_HANDLE_VALUE)
        EXPECT_FALSE(ini::writeProfileString("A", "K", "2", path_));
    else
        ::CloseHandle(probe);
    ::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The original bytes are unchanged after every failed write.
    EXPECT_EQ(content(), "[A]\r\nK=1\r\n");
}

}  // namespace
