// tlvdbg's SETUP commands and the project file that keeps the option string.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/targets/driver/flash_commands.h"
#include "tests/support/run_command.h"

namespace {

// Each test gets a fresh folder that run() passes to tlvdbg with --project.
class TlvdbgSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so no two tests, and no two runs
        // at once, share a folder. mkdir fails if the folder already exists.
        folder = ::testing::TempDir() + "tlvdbg_setup_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    }
    void TearDown() override {
        // Only the files the tests create are removed, then the subfolders deepest first, since
        // rmdir removes nothing from a folder that still holds entries.
        for (const char* name :
             {"tlvdbg.project", "tlvdbg.project.damaged", "quilloconf.ini", "jump.hex",
              "state/tlvdbg/quilloconf.ini", "program/quilloconf.ini", "program/jump.hex",
              "cwd/quilloconf.ini"})
            std::remove((folder + "/" + name).c_str());
        for (const char* sub : {"state/tlvdbg", "state", "program", "cwd"})
            ::rmdir((folder + "/" + sub).c_str());
        ::rmdir(folder.c_str());
    }
    // Every run uses the virtual clock and this project folder, with stdin from /dev/null and
    // stderr merged. Environment text goes before the program, so it applies to that process
    // alone.
    testsupport::CommandRun run(const std::string& arguments, const std::string& environment = "") {
        return testsupport::runCommand(environment + " " + TLVDBG_PATH +
                                       " --virtual-clock --project '" + folder + "' " + arguments +
                                       " 2>&1 < /dev/null");
    }
    // Writes the small hex file into the folder, or into a subfolder given as "/name" that must
    // already exist, and returns its path.
    std::string jumpHex(const std::string& where = "") {
        const std::string path = folder + where + "/jump.hex";
        std::ofstream(path) << ":03000000020000FB\n:00000001FF\n";
        return path;
    }
    // Returns an empty string when the file does not exist, and some tests compare against exactly
    // that.
    std::string read(const std::string& name) {
        std::ifstream in(folder + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string projectFile() {
        std::ifstream in(folder + "/tlvdbg.project");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    std::string folder;
};

TEST_F(TlvdbgSetup, changesMadeInTheDialogsReachTheDriverAndAreKept) {
    // A new project has the device's flash settings, sector erase among
    // them; chip erase is chosen instead, and a LOAD then erases the chip.
    std::ofstream(folder + "/jump.hex") << ":03000000020000FB\n:00000001FF\n";
    // The session that starts by itself is ended first, because SETUP is refused while a session
    // runs. The target and flash dialogs are changed, then a new session loads the file and ends,
    // so the driver writes its settings back before OPTIONS prints them.
    auto r = run("-c 'END; SETUP TARGET 5146 = 24 | ok; SETUP FLASH 5176 click | ok; START; LOAD " +
                 folder + "/jump.hex; END; OPTIONS'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Shows that the target dialog was printed with its fields before the actions were applied.
    EXPECT_TRUE(contains(r.output, "edit: \"1.000\"")) << "the dialog is shown\n" << r.output;
    EXPECT_TRUE(contains(r.output, "dialog> 5176 click")) << r.output;
    EXPECT_TRUE(contains(r.output, "Flash Chip Erase Done.")) << r.output;
    EXPECT_FALSE(contains(r.output, "Sector Erase Done")) << r.output;
    // The last line is the option string the driver wrote at the end of
    // the second session: its own settings.
    const std::string last = r.output.substr(r.output.rfind("> OPTIONS\n"));
    EXPECT_TRUE(contains(last, "-O17938 -R24.000 ")) << last;
    EXPECT_TRUE(contains(projectFile(), "options=-O17938 -R24.000 ")) << projectFile();

    // A later run of the same project starts from them.
    r = run("-c 'END; OPTIONS'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The project file written by the first run is read when tlvdbg starts, so the options come
    // back without any dialog.
    EXPECT_TRUE(contains(r.output, "> OPTIONS\n-O17938 -R24.000 ")) << r.output;
}

TEST_F(TlvdbgSetup, cancelledDialogsChangeNothingAndBadActionsFail) {
    // --no-start keeps tlvdbg out of a session, so SETUP is allowed, and cancel leaves the options
    // at the device's flash defaults.
    auto r = run("--no-start -c 'SETUP TARGET 5146 = 24 | cancel; OPTIONS'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Setup cancelled: the project's options are unchanged."))
        << r.output;
    EXPECT_TRUE(
        contains(r.output, std::string("> OPTIONS\n") + frontend::DEVICE_FLASH_OPTIONS + "\n"))
        << r.output;

    const struct {
        const char* commands;
        const char* says;
    } cases[] = {
        {"SETUP TARGET 9999 click | ok", "no control 9999\ndialog> cancel (after the error)"},
        {"SETUP FLASH 5072 = 0x9B | ok", "Setup cancelled"},  // 5072 needs chip erase
        {"SETUP TARGET ok | ok", "action(s) left after the dialog closed"},
        {"SETUP PROBE", "SETUP takes TARGET or FLASH"},
    };
    // Each case runs in a fresh process started without a session, and each must fail with exit
    // code 1 and its own message.
    for (const auto& c : cases) {
        r = run(std::string("--no-start -c '") + c.commands + "'");
        EXPECT_EQ(r.exitCode, 1) << c.commands << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.says)) << c.commands << "\n" << r.output;
    }
    // Without --no-start a session is running, and SETUP must ask for that session to be ended
    // first.
    r = run("-c 'SETUP TARGET ok'");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "End the debug session first")) << r.output;
}

TEST_F(TlvdbgSetup, setupBeforeASessionKeepsTheConfigurationFilesValues) {
    // A configuration file already in the project folder. After the dialog closes with ok, the
    // given values must still be there, together with the entries the dialog adds beside them.
    std::ofstream(folder + "/quilloconf.ini")
        << "[TRACE]\nENABLE=TRUE\nSIZE=0xF8\n[MIAR]\nBUEE=0x12\nCHIPID0=0x34\nIAP_ERASE=TRUE\n";
    auto r = run("--no-start -c 'SETUP TARGET ok'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string config = read("quilloconf.ini");
    for (const char* kept :
         {"BUEE=0x12\nBOOTSEL=0xFF\n", "CHIPID0=0x34\n", "FLSHLCK=0xFF\n", "IAP_ERASE=TRUE\n"})
        EXPECT_TRUE(contains(config, kept)) << kept << "\n" << config;
}

TEST_F(TlvdbgSetup, flashProjectsKeepTheirCodeAndTheirTraceSetting) {
    const std::string hex = jumpHex();
    // A trace setting made in the dialog holds through the flash download,
    // which hands the project over again.
    auto r = run("-c 'TRACE 5082 click | ok; LOAD " + hex + "; T 2; HISTORY'");
    // The trace setting must still be on after LOAD, so that T 2 leaves a history to show.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(contains(r.output, "trace is off")) << r.output;
    EXPECT_TRUE(contains(r.output, "C:0x0000  LJMP 0x0000")) << r.output;

    // Flash takes no byte edits: nothing is shown that the chip does not hold.
    r = run("-c 'LOAD " + hex + "; E C:0 = 0,0,0; U 0'");
    // The edit is refused, and the failure ends the -c script with exit code 1.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "*** Code memory is flash in this project")) << r.output;
}

TEST_F(TlvdbgSetup, blankCheckTextsEndTheirLine) {
    // Without the erase the second download finds the first one's bytes.
    const std::string hex = jumpHex();
    // The first LOAD programs the file. The flash dialog is then changed between sessions, so the
    // second LOAD's blank check finds those bytes still in flash.
    auto r =
        run("-c 'LOAD " + hex + "; END; SETUP FLASH 5174 click | ok; START; LOAD " + hex + "'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The failure text must end its line before the message box frame begins.
    EXPECT_TRUE(contains(r.output, "Flash Check Blank failed at 000000\n+-- FLASH programming"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "Check Blank Done: 3 error(s).\n")) << r.output;
}

TEST_F(TlvdbgSetup, withoutAProjectTheSettingsGoBesideTheProgramOrIntoTheStateFolder) {
    // Three folders are made: one for the program, a working directory and an XDG state home, so
    // every place a setting could go can be checked.
    for (const char* sub : {"/state", "/program", "/cwd"})
        ASSERT_EQ(::mkdir((folder + sub).c_str(), 0700), 0);
    const std::string hex = jumpHex("/program");
    const std::string env = "cd '" + folder + "/cwd' && XDG_STATE_HOME='" + folder + "/state' ";
    auto r = testsupport::runCommand(env + TLVDBG_PATH +
                                     " --virtual-clock -c 'TRACE 5082 click | ok' 2>&1 </dev/null");
    // With neither a project nor a program, the trace setting must land in the state folder's
    // tlvdbg subfolder.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(read("state/tlvdbg/quilloconf.ini"), "ENABLE=TRUE")) << r.output;
    // A program moves the project next to it, its settings along.
    r = testsupport::runCommand(env + TLVDBG_PATH + " --virtual-clock -c 'LOAD " + hex +
                                "; T 2; HISTORY' 2>&1 </dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(read("program/quilloconf.ini"), "ENABLE=TRUE")) << r.output;
    // Nothing may be written into the working directory; read() gives "" for a missing file.
    EXPECT_EQ(read("cwd/quilloconf.ini"), "");

    // A folder that takes no file is said once.
    r = testsupport::runCommand(std::string(TLVDBG_PATH) + " --virtual-clock --project '" + folder +
                                "/program/jump.hex/x' -c 'RESET' 2>&1 </dev/null");
    // The project path lies below jump.hex, which is a file, so no folder can be made there. Each
    // find starts one past the last match, so every warning is counted, and exactly one is
    // expected.
    size_t warnings = 0;
    for (size_t at = r.output.find("could not be written"); at != std::string::npos;
         at = r.output.find("could not be written", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << r.output;
}

// The tests' main gives every test process a state folder of its own, so
// a run without a project never writes into the user's.
TEST(TlvdbgStateFolder, aTestsRunWithoutAProjectStaysInTheTestsOwnFolder) {
    // XDG_STATE_HOME must be set and must not start with HOME. rfind with position 0 can only
    // match at the start, so it tests for a prefix.
    const char* state = std::getenv("XDG_STATE_HOME");
    ASSERT_NE(state, nullptr);
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        EXPECT_NE(std::string(state).rfind(home, 0), 0u) << state;
    }
    auto r = testsupport::runCommand(std::string(TLVDBG_PATH) +
                                     " --virtual-clock -c 'TRACE 5082 click | ok' 2>&1 </dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The setting's file must be written under that state folder.
    std::ifstream config(std::string(state) + "/tlvdbg/quilloconf.ini");
    EXPECT_TRUE(config.good()) << r.output;
}

TEST_F(TlvdbgSetup, damagedProjectFileGivesTheDefaultsAndIsKeptAside) {
    const struct {
        std::string content;
        const char* problem;
    } cases[] = {
        {"options=-R7\nsomething else\n", "line 2 is not \"options=...\""},
        {"# nothing\n", "no \"options=...\" line"},
        {"options=-R7\noptions=-R8\n", "line 2 gives the options a second time"},
        {std::string("options=-R7\x01\n"), "line 1 holds control characters"},
        {"options=" + std::string(1400, 'x') + "\n", "longer than a project keeps"},
    };
    // Each case overwrites the project file and must give the defaults and name its problem. It
    // must also keep its exact content in tlvdbg.project.damaged, which the next case then
    // overwrites.
    for (const auto& c : cases) {
        std::ofstream(folder + "/tlvdbg.project") << c.content;
        auto r = run("--no-start -c 'OPTIONS'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(contains(r.output, "tlvdbg.project is damaged (")) << r.output;
        EXPECT_TRUE(contains(r.output, c.problem)) << r.output;
        EXPECT_TRUE(
            contains(r.output, "): using the default settings; the damaged file is kept as"))
            << r.output;
        EXPECT_TRUE(
            contains(r.output, std::string("> OPTIONS\n") + frontend::DEVICE_FLASH_OPTIONS + "\n"))
            << "a new project's settings\n"
            << r.output;
        std::ifstream aside(folder + "/tlvdbg.project.damaged");
        std::stringstream kept;
        kept << aside.rdbuf();
        EXPECT_EQ(kept.str(), c.content);
    }

    // Comments, blank lines and Windows line ends are fine.
    std::ofstream(folder + "/tlvdbg.project") << "# mine\r\n\r\noptions=-R7 -H1\r\n";
    // Carriage returns are stripped, so the options print as "-R7 -H1" with no trailing \r.
    auto r = run("--no-start -c 'OPTIONS'");
    EXPECT_FALSE(contains(r.output, "damaged")) << r.output;
    EXPECT_TRUE(contains(r.output, "> OPTIONS\n-R7 -H1\n")) << r.output;
}

TEST_F(TlvdbgSetup, firmwareUpdateStartsVendrikBesideTheDriverOrSaysItIsMissing) {
    // No probe folder of other programs for vendrik to find.
    const std::string usb = folder + "/usb";
    ASSERT_EQ(::mkdir(usb.c_str(), 0700), 0);
    // The usb folder is empty. The dialog action starts the updater found beside the default
    // driver, which prints its heading.
    auto r = run("--no-start -c 'SETUP TARGET 5147 click | cancel'", "TLV_USB_DIR='" + usb + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "== TARN firmware update")) << r.output;
    EXPECT_FALSE(contains(r.output, "does not exists")) << r.output;

    // The driver alone in a folder: no updater beside it.
    const std::string driverDir = folder + "/driver";
    ASSERT_EQ(::mkdir(driverDir.c_str(), 0700), 0);
    const std::string driver = driverDir + "/libtelvora.so";
    {
        // Copies the driver library from beside the tlvdbg program into a folder of its own. The
        // block closes the output file before tlvdbg loads it.
        std::ifstream in(std::string(TLVDBG_PATH).substr(0, std::string(TLVDBG_PATH).rfind('/')) +
                             "/libtelvora.so",
                         std::ios::binary);
        std::ofstream(driver, std::ios::binary) << in.rdbuf();
    }
    // Loaded from there, the driver finds no updater beside it and says so instead of starting
    // one.
    r = run("--library '" + driver + "' --no-start -c 'SETUP TARGET 5147 click | cancel'",
            "TLV_USB_DIR='" + usb + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Firmware update application does not exists.")) << r.output;
    EXPECT_FALSE(contains(r.output, "== TARN firmware update")) << r.output;
    std::remove(driver.c_str());
    ::rmdir(driverDir.c_str());
    ::rmdir(usb.c_str());
}

}  // namespace
