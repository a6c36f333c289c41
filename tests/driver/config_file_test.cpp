// quilloconf.ini: what a read takes from a file, the layout a write leaves,
// and the files a user may have spoiled.

#include "driver/ui/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "driver/session/session.h"
#include "driver/session/state.h"
#include "tests/driver/driver_host_fixture.h"
#include "tests/platform/temp_dir.h"

namespace telvora::testing {
namespace {

constexpr char kDriverLayout[] =
    ";\n"
    "; quilloconf.ini: TELVORA trace settings and MIAR values, rewritten by the driver\n"
    ";\n"
    "\n"
    "[TRACE]\n"
    "ENABLE=%s\n"
    "SIZE=%s\n"
    "\n"
    "[MIAR]\n"
    "BUEE=%s\n"
    "BOOTSEL=0xFF\n"
    "BOOTVER=0xFF\n"
    "CHIPID0=0xFF\n"
    "CHIPID1=0xFF\n"
    "CHIPID2=0xFF\n"
    "APPVER=0xFF\n"
    "FAMILYID=0xFF\n"
    "FLSHLCK=0xFF\n"
    "FLSHLCK_WRITE=%s\n"
    "IAP_ERASE=FALSE\n"
    "APP_ERASE=FALSE\n";

std::string layout(const char* enable, const char* size, const char* buee, const char* lockWrite) {
    char text[1024];
    std::snprintf(text, sizeof text, kDriverLayout, enable, size, buee, lockWrite);
    return text;
}

class ConfigFileTest : public DriverStateFixture {
  protected:
    std::string folder() const { return dir.path() + "/"; }
    std::string path() const { return dir / kConfigFileName; }
    void put(const std::string& text) const { std::ofstream(path()) << text; }
    std::string contents() const {
        std::ifstream in(path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void read() { readConfigFile(folder().c_str()); }
    bool write() { return writeConfigFile(folder().c_str()); }

    platformtest::TempDir dir;
};

TEST_F(ConfigFileTest, traceEnableIsOnOnlyForTheExactUpperCaseTrue) {
    struct Case {
        const char* file;
        uint8_t enable;
        bool noted;
    };
    const Case cases[] = {
        {"[TRACE]\nENABLE=TRUE\n", 1, false},
        {"[TRACE]\nENABLE=true\n", 0, true},
        {"[TRACE]\nENABLE=FALSE\n", 0, false},
        {"[TRACE]\nSIZE=0xF8\n", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        put(c.file);
        settings().traceEnable = 1;
        const size_t before = boxes.asked().size();
        read();
        EXPECT_EQ(settings().traceEnable, c.enable);
        EXPECT_EQ(boxes.asked().size() - before, c.noted ? 1u : 0u);
    }
}

TEST_F(ConfigFileTest, sizeTakesAtMostTwoHexDigitsAfter0x) {
    struct Case {
        const char* value;
        uint8_t size;
        bool noted;
    };
    const Case cases[] = {
        {"0xF8", 0xF8, false}, {"0x1F0", 0x1F, false}, {"0xc0", 0xC0, false}, {"0x7", 0x07, false},
        {"248", 0x42, true},   {"0XF8", 0x42, true},   {"0x", 0x42, true},    {"FE", 0x42, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        put(std::string("[TRACE]\nSIZE=") + c.value + "\n");
        settings().traceSize = 0x42;
        const size_t before = boxes.asked().size();
        read();
        EXPECT_EQ(settings().traceSize, c.size);
        ASSERT_EQ(boxes.asked().size() - before, c.noted ? 1u : 0u);
        if (c.noted) {
            EXPECT_NE(boxes.asked().back().text.find(std::string("SIZE = \"") + c.value + "\""),
                      std::string::npos)
                << boxes.asked().back().text;
        }
    }
}

TEST_F(ConfigFileTest, missingSizeKeepsTheOptionStringsSizeCode) {
    put("[TRACE]\nENABLE=TRUE\n");
    settings().traceSize = 0xFC;
    read();
    EXPECT_EQ(settings().traceSize, 0xFC);
}

TEST_F(ConfigFileTest, fileWithoutMiarIsWrittenBackWithTheDefaults) {
    put("[TRACE]\nENABLE=TRUE\nSIZE=0xF8\n");
    read();
    ASSERT_TRUE(write());
    EXPECT_EQ(contents(), layout("TRUE", "0xF8", "0xFF", "FALSE"));
    EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(ConfigFileTest, miarValuesSurviveAReadAndWriteRound) {
    put("[MIAR]\nBUEE=0x12\nFLSHLCK_WRITE=TRUE\n[TRACE]\nENABLE=TRUE\nSIZE=0x00\n");
    read();
    EXPECT_EQ(miarValues()[0], 0x12);
    EXPECT_EQ(miarValues()[9], 1);
    ASSERT_TRUE(write());
    EXPECT_EQ(contents(), layout("TRUE", "0x00", "0x12", "TRUE"));

    put("[MIAR]\nFLSHLCK_WRITE=FALSE\nIAP_ERASE=yes\n");
    read();
    ASSERT_TRUE(write());
    EXPECT_EQ(contents(), layout("FALSE", "0x00", "0xFF", "FALSE"));
}

TEST_F(ConfigFileTest, writeReplacesAHandEditedFileWhole) {
    put("; my notes\n[OTHER]\nA=1\n[TRACE]\nENABLE=TRUE\nEXTRA=5\n");
    read();
    settings().traceSize = 0xE0;
    ASSERT_TRUE(write());
    EXPECT_EQ(contents(), layout("TRUE", "0xE0", "0xFF", "FALSE"));
    struct stat st;
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ConfigFileTest, unreadableFileGivesTheDefaultsAndANote) {
    ASSERT_EQ(::mkdir(path().c_str(), 0755), 0);  // a folder where the file should be
    settings().traceEnable = 1;
    miarValues()[0] = 0x12;
    read();
    EXPECT_EQ(settings().traceEnable, 0);
    EXPECT_EQ(miarValues()[0], 0xFF);
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_NE(boxes.asked()[0].text.find("cannot be read"), std::string::npos);
    EXPECT_EQ(boxes.asked()[0].caption, "Configuration File");
}

TEST_F(ConfigFileTest, writeIntoAMissingFolderFailsWithOneNote) {
    const std::string missing = dir / "no/such/folder/";
    EXPECT_FALSE(writeConfigFile(missing.c_str()));
    EXPECT_FALSE(writeConfigFile(missing.c_str()));  // a session's end writes twice
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_NE(boxes.asked()[0].text.find("could not be written"), std::string::npos);
}

TEST_F(ConfigFileTest, aFileOfSomethingElseGivesTheDefaultsAndANoteNamingIt) {
    const struct {
        std::string file;
        const char* problem;  // nullptr: a settings file
    } cases[] = {
        {std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0[TRACE]\nENABLE=TRUE\n",
                     22),
         "line 1 holds binary data"},
        {"[TRACE]\nENABLE=TRUE\nthis is a letter\n", "line 3 is not a [SECTION]"},
        {"; notes\r\n\r\n# more\r\n[TRACE]\r\n  ENABLE = TRUE\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        put(c.file);
        const size_t before = boxes.asked().size();
        read();
        if (c.problem == nullptr) {
            EXPECT_EQ(boxes.asked().size(), before);
            continue;
        }
        ASSERT_EQ(boxes.asked().size(), before + 1);
        const std::string& text = boxes.asked().back().text;
        EXPECT_NE(text.find(path()), std::string::npos) << text;
        EXPECT_NE(text.find(c.problem), std::string::npos) << text;
    }
}

TEST_F(ConfigFileTest, noProjectFolderMeansNoFile) {
    settings().traceEnable = 1;
    readConfigFile("");
    EXPECT_EQ(settings().traceEnable, 0);
    EXPECT_TRUE(writeConfigFile(nullptr));
    EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(ConfigFileTest, projectHandOverReadsItAndTheSessionEndWritesIt) {
    put("[TRACE]\nENABLE=TRUE\nSIZE=0xFC\n[MIAR]\nAPPVER=0x03\n");
    RecordingHost hostIde;
    const std::string projectFolder = folder();
    hostIde.project.projectFolder = projectFolder.c_str();
    hostIde.setOptions("-J0");
    hostIde.handOver();
    EXPECT_EQ(settings().traceEnable, 1);
    EXPECT_EQ(settings().traceSize, 0xFC);
    std::remove(path().c_str());
    AG_Init(AG_INIT_END, nullptr);
    const std::string written = contents();
    EXPECT_NE(written.find("[TRACE]\nENABLE=TRUE\nSIZE=0xFC\n"), std::string::npos) << written;
    EXPECT_NE(written.find("APPVER=0x03\n"), std::string::npos) << written;
}

}  // namespace
}  // namespace telvora::testing
