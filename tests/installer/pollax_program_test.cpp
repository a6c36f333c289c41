// Runs the real pollax program in a scratch folder against small TOOLS.INI files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {
namespace fs = std::filesystem;

// These are the lines pollax is expected to write. Note that its messages spell the new driver
// "TELVORA_new.DLL", while the written line reads "TELVORA_NEW.DLL".
const std::string kDriverLine = "BIN\\TELVORA.DLL (\"Telvora USB Target Driver\")";
const std::string kNewDriverLine = "BIN\\TELVORA_NEW.DLL (\"Telvora new Driver\")";
const std::string kDatabaseLine = "UV2\\TELVORA.CDB (\"TELVORA\")";

std::string readAll(const fs::path& path) {
    // Binary mode keeps "\r\n" as two bytes, so line-end checks compare exact bytes. A missing
    // file reads as "".
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::string& text) {
    // Binary mode writes the fixtures' "\r\n" line ends unchanged.
    std::ofstream(path, std::ios::binary) << text;
}

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// A scratch folder (work/) for the program, with its captured output kept beside it.
class PollaxRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the buffer itself, so it needs the string's writable
        // data.
        std::string pattern = (fs::temp_directory_path() / "pollax-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The program runs in work/, while the out and err captures sit in root_. That keeps
        // listing() limited to what the program left behind.
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    void TearDown() override {
        std::error_code ec;
        // Write permission is given back first, because one test makes work/ read-only and
        // remove_all could not delete from it. The error_code overloads keep teardown from
        // throwing.
        fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    // `launcher` runs the program through another command (to drop privileges).
    Result run(const char* argument, const std::string& launcher = {}) {
        // POLLAX_PATH is a string literal joined to the quotes at compile time. Paths and
        // arguments are wrapped in single quotes, so none may contain one.
        std::string command = "cd '" + work_.string() + "' && " + launcher + "'" POLLAX_PATH "'";
        if (argument) command += std::string(" '") + argument + "'";
        command += " >'" + (root_ / "out").string() + "' 2>'" + (root_ / "err").string() + "'";
        // std::system returns a wait status. -1000 marks a run that did not exit normally, which
        // can never equal an exit code from 0 to 255.
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000, readAll(root_ / "out"),
                readAll(root_ / "err")};
    }

    // Only the file names are kept, so checks can compare whole folder contents as sets.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path root_;
    fs::path work_;
};

struct FixtureCase {
    const char* name;
    const char* argument;
    // before is written to the file, and after is what the file must hold afterwards. The backup
    // must hold before.
    std::string before;
    std::string after;
    std::string out;
    const char* errHas = "";  // the standard error holds this text
    const char* fileName = "tools.ini";
};

// Example: counts(2, 1) gives "[C51] TDRV=2\n[UV2] CDB=1\n". In the fixtures the expected value is
// one past the highest key number, not the number of lines: TDRV1, TDRV2 and TDRV4 give 5.
std::string counts(int drivers, int databases) {
    return "[C51] TDRV=" + std::to_string(drivers) + "\n[UV2] CDB=" + std::to_string(databases) +
           "\n";
}

// "inster" is the word the program prints; it is matched as it stands. Example: added("CDB1",
// line, "add ...\n") gives "inster CDB1=" + line + "\n" followed by the message.
std::string added(const std::string& key, const std::string& line, const char* message) {
    return "inster " + key + "=" + line + "\n" + message;
}

// 2500 'v' characters make the value for the case where one line must be carried whole.
const std::string kLongValue(2500, 'v');

// An empty errHas always matches, because find("") returns 0. Only the case without a [C51]
// section expects a warning.
const FixtureCase kFixtures[] = {
    {"twoDriversPresentAppendsTdrv2AndTdrv3", "a",
     "[UV2]\nCDB0=UV2\\X.CDB\n\n[C51]\nTDRV0=BIN\\A.DLL (\"A\")\nTDRV1=BIN\\B.DLL (\"B\")\n\n"
     "[A51]\nX=1\n",
     "[UV2]\nCDB0=UV2\\X.CDB\nCDB1=" + kDatabaseLine +
         "\n\n[C51]\nTDRV0=BIN\\A.DLL (\"A\")\nTDRV1=BIN\\B.DLL (\"B\")\nTDRV2=" + kDriverLine +
         "\nTDRV3=" + kNewDriverLine + "\n\n[A51]\nX=1\n",
     counts(2, 1) + "action: add\n" + added("TDRV2", kDriverLine, "add [C51] TELVORA.DLL\n") +
         added("TDRV3", kNewDriverLine, "add [C51] TELVORA_new.DLL\n") +
         added("CDB1", kDatabaseLine, "add [UV2] TELVORA.CDB\n")},
    {"noDriverLinesGoUnderTheHeader", "add", "[C51]\nDEFAULT=X\n[UV2]\nCDB0=UV2\\A.CDB\n",
     "[C51]\nTDRV0=" + kDriverLine + "\nTDRV1=" + kNewDriverLine +
         "\nDEFAULT=X\n[UV2]\nCDB0=UV2\\A.CDB\nCDB1=" + kDatabaseLine + "\n",
     counts(0, 1) + "action: add\n" + added("TDRV0", kDriverLine, "add [C51] TELVORA.DLL\n") +
         added("TDRV1", kNewDriverLine, "add [C51] TELVORA_new.DLL\n") +
         added("CDB1", kDatabaseLine, "add [UV2] TELVORA.CDB\n")},
    {"withoutC51SectionOnlyTheDatabaseIsAdded", "a", "[UV2]\nCDB0=UV2\\A.CDB\n",
     "[UV2]\nCDB0=UV2\\A.CDB\nCDB1=" + kDatabaseLine + "\n",
     counts(0, 1) + "action: add\n" + added("CDB1", kDatabaseLine, "add [UV2] TELVORA.CDB\n"),
     "BIN\\TELVORA_NEW.DLL not added: no [C51] line to put it under"},
    {"deleteRemovesOnlyTheLowestNumberedDuplicate", "d",
     "[C51]\nTDRV1=BIN\\TELVORA.DLL (\"old\")\nTDRV2=BIN\\TELVORA_NEW.DLL\n"
     "TDRV4=BIN\\TELVORA.DLL\n[UV2]\nCDB0=UV2\\TELVORA.CDB\n",
     "[C51]\nTDRV4=BIN\\TELVORA.DLL\n[UV2]\n",
     counts(5, 1) +
         "action: delete\ndelete TDRV1=BIN\\TELVORA.DLL\ndelete TDRV2=BIN\\TELVORA_NEW.DLL\n"
         "delete CDB0=UV2\\TELVORA.CDB\n"},
    {"driverLineInAnotherSectionIsNeitherCountedNorDeleted", "d",
     "[A51]\nTDRV5=BIN\\TELVORA.DLL\n[C51]\nTDRV0=BIN\\TELVORA.DLL\n[C51x]\nTDRV0=BIN\\TELVORA."
     "DLL\n",
     "[A51]\nTDRV5=BIN\\TELVORA.DLL\n[C51]\n[C51x]\nTDRV0=BIN\\TELVORA.DLL\n",
     counts(1, 0) + "action: delete\ndelete TDRV0=BIN\\TELVORA.DLL\n"},
    {"crlfLineEndsArePreserved", "a", "[C51]\r\nTDRV0=BIN\\A.DLL\r\n[UV2]\r\n",
     "[C51]\r\nTDRV0=BIN\\A.DLL\r\nTDRV1=" + kDriverLine + "\r\nTDRV2=" + kNewDriverLine +
         "\r\n[UV2]\r\nCDB0=" + kDatabaseLine + "\r\n",
     counts(1, 0) + "action: add\n" + added("TDRV1", kDriverLine, "add [C51] TELVORA.DLL\n") +
         added("TDRV2", kNewDriverLine, "add [C51] TELVORA_new.DLL\n") +
         added("CDB0", kDatabaseLine, "add [UV2] TELVORA.CDB\n")},
    {"otherActionOnlyCountsSkippingKeysThatAreNotNumbers", "x",
     "[C51]\nTDRV0=A\nTDRV07=B\nTDRVX=C\nTDRV=D\n", "[C51]\nTDRV0=A\nTDRV07=B\nTDRVX=C\nTDRV=D\n",
     counts(1, 0)},
    {"longLineIsCarriedWhole", "a", "[UV2]\nCDB0=" + kLongValue + "\nZ=1\n",
     "[UV2]\nCDB0=" + kLongValue + "\nCDB1=" + kDatabaseLine + "\nZ=1\n",
     counts(0, 1) + "action: add\n" + added("CDB1", kDatabaseLine, "add [UV2] TELVORA.CDB\n")},
    {"lastLineWithoutLineEndKeepsItsOwnLine", "a", "[UV2]\nCDB0=A",
     "[UV2]\nCDB0=A\nCDB1=" + kDatabaseLine + "\n",
     counts(0, 1) + "action: add\n" + added("CDB1", kDatabaseLine, "add [UV2] TELVORA.CDB\n")},
    {"upperCaseFileNameIsEditedInPlace", "a", "[UV2]\n", "[UV2]\nCDB0=" + kDatabaseLine + "\n",
     counts(0, 0) + "action: add\n" + added("CDB0", kDatabaseLine, "add [UV2] TELVORA.CDB\n"), "",
     "TOOLS.INI"},
};

// gtest prints the case name instead of the struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.name;
}

class PollaxFixture : public PollaxRun, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(PollaxFixture, editsToolsIniAndKeepsTheFileAsFoundInTheBackup) {
    const FixtureCase& c = GetParam();
    writeAll(work_ / c.fileName, c.before);
    Result result = run(c.argument);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    EXPECT_EQ(readAll(work_ / c.fileName), c.after);
    // The backup is always named tools.ini.bak, even when the edited file is TOOLS.INI.
    EXPECT_EQ(readAll(work_ / "tools.ini.bak"), c.before);
    // The working copy is gone and nothing else was left behind.
    EXPECT_EQ(listing(), (std::set<std::string>{c.fileName, "tools.ini.bak"}));
}

// The case names become the test names, so each one must be a unique, valid identifier.
INSTANTIATE_TEST_SUITE_P(Fixtures, PollaxFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollaxRun, addTwiceAddsNothingTheSecondTime) {
    const std::string original = "[C51]\nTDRV0=BIN\\A.DLL\n[UV2]\n";
    writeAll(work_ / "Tools.ini", original);
    ASSERT_EQ(run("a").exitCode, 0);
    const std::string once = readAll(work_ / "Tools.ini");
    ASSERT_NE(once, original);

    Result second = run("a");
    EXPECT_EQ(second.exitCode, 0);
    // After the first add, the keys are TDRV0 to TDRV2 and CDB0, so the counts are 3 and 1. Since
    // both lines are already present, nothing is written.
    EXPECT_EQ(second.out, counts(3, 1) + "action: add\n");
    EXPECT_EQ(readAll(work_ / "Tools.ini"), once);
    // The backup is the file as found by the second run, so it equals the result of the first run.
    EXPECT_EQ(readAll(work_ / "tools.ini.bak"), once);
}

TEST_F(PollaxRun, deleteAfterAddRestoresTheOriginalBytes) {
    const std::string original = "; header\r\n[C51]\r\nTDRV0=BIN\\A.DLL\r\n[UV2]\r\nCDB0=X\r\n";
    writeAll(work_ / "tools.ini", original);
    ASSERT_EQ(run("a").exitCode, 0);
    ASSERT_EQ(run("d").exitCode, 0);
    EXPECT_EQ(readAll(work_ / "tools.ini"), original);
}

TEST_F(PollaxRun, leftoverTemporaryFileFromAnInterruptedRunIsNeitherFollowedNorKept) {
    writeAll(root_ / "elsewhere", "keep");
    // A symbolic link stands at the program's temporary file name and points outside work/. The
    // checks show that the target is not written and the link is not left behind.
    fs::create_symlink(root_ / "elsewhere", work_ / "tools.ini.pollax-tmp");
    writeAll(work_ / "tools.ini", "[UV2]\n");
    ASSERT_EQ(run("a").exitCode, 0);
    EXPECT_EQ(readAll(root_ / "elsewhere"), "keep");
    EXPECT_EQ(readAll(work_ / "tools.ini"), "[UV2]\nCDB0=" + kDatabaseLine + "\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"tools.ini", "tools.ini.bak"}));
}

TEST_F(PollaxRun, missingToolsIniExitsMinusOneAndTouchesNothing) {
    writeAll(work_ / "other.ini", "[C51]\n");
    Result result = run("a");
    // The exit status keeps only the low 8 bits, so an exit value of -1 is read as 255.
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "Tools.ini NOT Exist\n");
    EXPECT_EQ(listing(), std::set<std::string>{"other.ini"});
}

TEST_F(PollaxRun, withoutArgumentOnlyCountsAndSaysWhatIsMissing) {
    const std::string original = "[C51]\nTDRV2=A\n";
    writeAll(work_ / "tools.ini", original);
    Result result = run(nullptr);
    EXPECT_EQ(result.exitCode, 0);
    // TDRV2 alone gives a count of 3, one past its number.
    EXPECT_EQ(result.out, counts(3, 0));
    EXPECT_NE(result.err.find("no action given"), std::string::npos);
    EXPECT_EQ(readAll(work_ / "tools.ini"), original);
}

TEST_F(PollaxRun, helpExplainsUsageAndTouchesNothing) {
    writeAll(work_ / "tools.ini", "[C51]\n");
    Result result = run("--help");
    EXPECT_EQ(result.exitCode, 0);
    // rfind with position 0 checks that the output starts with the usage line.
    EXPECT_EQ(result.out.rfind("Usage: pollax a|d\n", 0), 0u);
    EXPECT_EQ(listing(), std::set<std::string>{"tools.ini"});
}

// Ways to make a write fail that also hold for root, where permission bits do not stop writes.
struct WriteFailure {
    const char* name;
    // Captureless lambdas in the table convert to this plain function pointer.
    void (*prepare)(const fs::path& work);
    const char* expectedReason;
};

// Each case makes one path the program must write to unusable by a means that holds even for root:
// a folder standing at a file's name, or read-only bits on tools.ini.
const WriteFailure kWriteFailures[] = {
    {"backupIsAFolder", [](const fs::path& work) { fs::create_directory(work / "tools.ini.bak"); },
     "cannot write tools.ini.bak"},
    {"workCopyIsAFolder", [](const fs::path& work) { fs::create_directory(work / "TOOLS.BAK"); },
     "cannot write TOOLS.BAK"},
    {"toolsIniIsReadOnly",
     [](const fs::path& work) {
         fs::permissions(work / "tools.ini", fs::perms::owner_read | fs::perms::group_read);
     },
     "cannot write tools.ini: the file is read-only"},
};

void PrintTo(const WriteFailure& c, std::ostream* os) {
    *os << c.name;
}

class PollaxWriteFailure : public PollaxRun, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(PollaxWriteFailure, stopsWithAMessageAndLeavesToolsIniIntact) {
    const std::string original = "[C51]\nTDRV0=A\n[UV2]\n";
    writeAll(work_ / "tools.ini", original);
    GetParam().prepare(work_);
    // The folder is recorded after prepare runs, so the loop below can check that each obstacle
    // still exists.
    const std::set<std::string> prepared = listing();
    Result result = run("a");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(GetParam().expectedReason), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("stopped; tools.ini is unchanged"), std::string::npos);
    EXPECT_EQ(readAll(work_ / "tools.ini"), original);
    // No "inster" line means the program stopped before reporting any addition.
    EXPECT_EQ(result.out.find("inster"), std::string::npos);
    // What stood in the way is left as it was.
    for (const std::string& name : prepared) EXPECT_EQ(listing().count(name), 1u) << name;
}

INSTANTIATE_TEST_SUITE_P(Failures, PollaxWriteFailure, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollaxRun, readOnlyFolderStopsWithAMessageAndLeavesToolsIniIntact) {
    const std::string original = "[C51]\nTDRV0=A\n";
    writeAll(work_ / "tools.ini", original);
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(work_, readOnly);
    std::string launcher;
    // If a file can be created despite the read-only bits, the run is privileged.
    if (std::ofstream(work_ / "probe")) {
        // Root writes into read-only folders: run the program as an unprivileged user instead.
        fs::remove(work_ / "probe");
        const std::string dropPrivileges = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // Running "true" under setpriv shows whether privileges can be dropped here before the
        // real run depends on it.
        if (std::system((dropPrivileges + "true >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << "privileged and unable to drop privileges with setpriv";
        }
        launcher = dropPrivileges;
    }
    Result result = run("a", launcher);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot write tools.ini.bak"), std::string::npos) << result.err;
    // The counts are still printed, because counting comes before the failed backup write.
    EXPECT_EQ(result.out, "[C51] TDRV=1\n[UV2] CDB=0\n");
    EXPECT_EQ(readAll(work_ / "tools.ini"), original);
    // Nothing new is left in work/: no backup and no temporary file.
    EXPECT_EQ(listing(), std::set<std::string>{"tools.ini"});
}

}  // namespace
