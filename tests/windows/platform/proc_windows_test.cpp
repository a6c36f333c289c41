/*
 * Tests platform::proc's program start and wait, and the Section shared-memory object, using real
 * child processes. runChild starts the helper program from the test program's folder and returns
 * its exit code. The helper either echoes its argv into a file or runs SingleInstance and reports
 * the outcome, so tests compare file contents. Section tests cover creating, mapping, sharing and
 * removing a section across handles and processes, and check that systemName turns any text into a
 * distinct, valid object name.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/proc/proc.h"
#include "platform/proc/section.h"
#include "tests/support/file_text.h"
#include "tests/windows/platform/temp_folder.h"
#include "updater/single_instance.h"

namespace {

namespace proc = platform::proc;
using proc::Section;
using wintest::programFolder;
using wintest::TempFolder;

using testsupport::readAll;

// Runs the child program with args and waits; its exit code.
int runChild(const std::string& program, const std::vector<std::string>& args) {
    int pid = -1;
    std::string error;
    // On failure the error is reported and -1 returned, so the caller's exit-code check fails
    // without waiting on an invalid pid.
    if (!proc::startProgram(program, args, &pid, &error)) {
        ADD_FAILURE() << error;
        return -1;
    }
    return proc::waitProgram(pid);
}

TEST(StartProgram, pathAndArgumentsReachTheChildExactlyWithoutAShell) {
    TempFolder dir;
    // '&' would end the command in a shell; "%TEMP%" would be expanded.
    ASSERT_TRUE(::CreateDirectoryA((dir / "Tarn & Co").c_str(), nullptr));
    // Both the folder and the file name contain spaces and '&'.
    const std::string program = dir / "Tarn & Co\\up date & del x.exe";
    ASSERT_TRUE(::CopyFileA((programFolder() + TLV_CHILD_NAME).c_str(), program.c_str(), FALSE));
    const std::string out = dir / "argv out.txt";
    // Trailing backslashes, backslashes before quotes, embedded quotes, an empty string and a tab
    // are where Windows command-line quoting must escape or wrap an argument to survive splitting.
    const std::vector<std::string> args = {
        "args",    out,         "a b",       "x&y",         "p|q",       "say \"hi\"",
        "trail\\", "trail b\\", "back\\\"q", "\\\\server",  "%TEMP%",    "^caret<>",
        "",        "tab\there", "\"",        "two  blanks", "semi;colon"};
    ASSERT_EQ(runChild(program, args), 0);
    // The child writes argv[0] too, so it must equal the exact path passed to startProgram.
    std::string expected = program + '\0';
    for (const auto& a : args) expected += a + '\0';
    EXPECT_EQ(readAll(out), expected);
}

TEST(StartProgram, doesNotWaitAndReportsTheExitCode) {
    TempFolder dir;
    int pid = -1;
    std::string error;
    // The child's "usage" exit code.
    ASSERT_TRUE(proc::startProgram(programFolder() + TLV_CHILD_NAME, {"unknown"}, &pid, &error))
        << error;
    // startProgram returns as soon as the child exists; waitProgram collects the exit code
    // afterwards.
    EXPECT_GT(pid, 0);
    EXPECT_EQ(proc::waitProgram(pid), 1);
    EXPECT_EQ(proc::waitProgram(pid), -1) << "already reaped";
    EXPECT_EQ(proc::waitProgram(12345678), -1) << "not ours";
}

TEST(StartProgram, failuresSayWhy) {
    TempFolder dir;
    std::ofstream(dir / "text.exe") << "not a program";
    // Cases are a missing file, a file that is not a program, an empty path and a path containing
    // a quote.
    const std::string cases[] = {dir / "missing.exe", dir / "text.exe", "", "C:\\a\"b.exe"};
    for (const auto& path : cases) {
        int pid = 7;
        std::string error;
        EXPECT_FALSE(proc::startProgram(path, {}, &pid, &error)) << path;
        EXPECT_EQ(pid, -1);
        EXPECT_FALSE(error.empty()) << path;
        if (!path.empty()) {
            // A non-empty path must open the message, followed by ": ".
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        }
    }
}

class SectionTest : public ::testing::Test {
  protected:
    // A backslash is no valid character of an object name: it must be mapped.
    const std::string name =
        "C:\\Program Files\\Tarn\\vendrik.exe#" + std::to_string(::GetCurrentProcessId());
    const std::string child = programFolder() + TLV_CHILD_NAME;
};

TEST_F(SectionTest, secondCreateSeesTheSameBytesAndTheSectionGoesWithItsLastHandle) {
    Section first, second;
    bool existed = true;
    // existed starts true so the check shows create clears it.
    ASSERT_TRUE(first.create(name, 8, &existed)) << first.error();
    EXPECT_FALSE(existed);
    auto* a = static_cast<uint32_t*>(first.map());
    ASSERT_NE(a, nullptr) << first.error();
    EXPECT_EQ(a[0], 0u);
    a[0] = 0x1234;
    // A second handle in the same process maps the same bytes, and writes through either view are
    // seen by both.
    ASSERT_TRUE(second.create(name, 8, &existed)) << second.error();
    EXPECT_TRUE(existed);
    auto* b = static_cast<uint32_t*>(second.map());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0x1234u);
    b[1] = 5;
    EXPECT_EQ(a[1], 5u);

    // A held section cannot be removed by name.
    EXPECT_FALSE(Section::remove(name)) << "held: a mapping cannot be taken away";
    EXPECT_FALSE(second.closeAndRemoveIfLast(name)) << "first still holds it";
    // The last holder's close removes the section, so open fails and a new create starts zeroed.
    EXPECT_TRUE(first.closeAndRemoveIfLast(name));
    Section after;
    EXPECT_FALSE(after.open(name, 8));
    EXPECT_FALSE(after.error().empty());
    ASSERT_TRUE(after.create(name, 8, &existed));
    EXPECT_FALSE(existed);
    EXPECT_EQ(static_cast<uint32_t*>(after.map())[0], 0u) << "starts from zero";
}

TEST_F(SectionTest, aSecondVendrikInAnotherProcessIsRefusedUntilTheFirstHasEnded) {
    TempFolder dir;
    const std::string report = dir / "report.txt";
    // The process id keeps concurrent test runs from sharing a section.
    const std::string program =
        "C:\\Tarn\\vendrik-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    {
        vendrik::SingleInstance running;
        ASSERT_EQ(running.start(program, 0x1234), vendrik::SingleInstance::Start::First)
            << running.error();
        // The registered 0x1234 prints as 4660 in the child's decimal report.
        ASSERT_EQ(runChild(child, {"instance", program, report}), 0) << readAll(report);
        EXPECT_EQ(readAll(report), "running 4660");
        EXPECT_TRUE(running.finish());
    }
    // After finish and destruction, a new instance is first again.
    ASSERT_EQ(runChild(child, {"instance", program, report}), 0) << readAll(report);
    EXPECT_EQ(readAll(report), "first");
}

TEST(SectionNames, anyTextGivesAValidDistinctObjectName) {
    // Pairs differ only in characters a naive mapping might merge, and the 300-character names
    // differ only in their last character.
    const std::string names[] = {"C:\\dir\\vendrik.exe", "C:dirvendrik.exe",
                                 "/usr/bin/vendrik",     "_usr_bin_vendrik",
                                 std::string(300, 'x'),  std::string(300, 'x') + "y"};
    std::vector<std::string> seen;
    for (const auto& n : names) {
        const std::string sys = Section::systemName(n);
        EXPECT_EQ(sys.rfind("Local\\", 0), 0u) << sys;
        // No backslash may follow the six-character "Local\" prefix.
        EXPECT_EQ(sys.find('\\', 6), std::string::npos) << sys;
        EXPECT_LT(sys.size(), size_t{MAX_PATH});
        // The same input must always map to the same name.
        EXPECT_EQ(Section::systemName(n), sys);
        for (const auto& other : seen) EXPECT_NE(other, sys);
        seen.push_back(sys);
    }
}

}  // namespace
