/*
 * Tests starting child programs and named shared memory sections. startProgram should pass the
 * program path and arguments straight through with no shell, report why it failed and set pid to
 * -1, and return before the child ends; waitProgram then collects the child once. The section
 * tests share one per-process name, which is removed before and after each test. They check that
 * the first create makes zeroed memory that later create or open calls map, that remove and
 * closeAndRemoveIfLast end the section, and that systemName turns any text into a one-part name.
 */
#include "platform/proc/proc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/proc/section.h"
#include "tests/platform/temp_dir.h"

namespace {

using platform::proc::Section;
using platformtest::TempDir;

// Reads back the whole file that the child program wrote.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, before chmod runs; mode
// 0644 gives a file that exists but cannot be run.
void writeProgram(const std::string& path, const std::string& body, mode_t mode = 0755) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), mode);
}

TEST(StartProgram, pathWithShellCharactersIsOneArgumentNotACommand) {
    TempDir dir;
    // A name a shell would split into two commands.
    const std::string program = dir / "up date; touch injected";
    // The script writes its own path ($0) and then each argument, each followed by '|', into a
    // file named args beside it; printf repeats its format once per argument.
    writeProgram(program, "printf '%s|' \"$0\" \"$@\" > \"$(dirname \"$0\")/args\"\n");
    int pid = -1;
    std::string error;
    ASSERT_TRUE(platform::proc::startProgram(program, {"a b", "$HOME"}, &pid, &error)) << error;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(platform::proc::waitProgram(pid), 0);
    // The path stays whole as $0, "a b" stays one argument and "$HOME" is not expanded.
    EXPECT_EQ(readAll(dir / "args"), program + "|a b|$HOME|");
    struct stat st;
    // Because stat fails, the "touch injected" part of the name never ran as a command.
    EXPECT_NE(::stat((dir / "injected").c_str(), &st), 0);
}

TEST(StartProgram, failuresSayWhy) {
    TempDir dir;
    writeProgram(dir / "not-executable", "exit 0\n", 0644);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "missing", "No such file"},
        {dir / "not-executable", "Permission denied"},
        {"", "no program"},
    };
    for (const auto& c : cases) {
        // pid starts at 7, so this proves that a failure writes -1 and does not just leave pid
        // alone.
        int pid = 7;
        std::string error;
        EXPECT_FALSE(platform::proc::startProgram(c.path, {}, &pid, &error)) << c.path;
        EXPECT_EQ(pid, -1);
        // Matched as substrings: the first two are system error texts, and the empty path gets the
        // function's own message.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(StartProgram, doesNotWaitAndReportsTheExitCodeWhenAsked) {
    TempDir dir;
    const std::string program = dir / "slow";
    // Blocks until the test opens the fifo, so returning proves no wait.
    ASSERT_EQ(::mkfifo((dir / "gate").c_str(), 0600), 0);
    writeProgram(program, "read line < \"$(dirname \"$0\")/gate\"\nexit 3\n");
    int pid = -1;
    ASSERT_TRUE(platform::proc::startProgram(program, {}, &pid));
    // Opening the fifo for writing releases the script's read; had startProgram waited for the
    // child, the test would never get here.
    std::ofstream(dir / "gate") << "go\n";
    EXPECT_EQ(platform::proc::waitProgram(pid), 3);
    // The first wait already collected the child, so a second wait on its pid gives -1.
    EXPECT_EQ(platform::proc::waitProgram(pid), -1);  // already reaped
}

class SectionTest : public ::testing::Test {
  protected:
    // Clears a section left by an earlier run that died, so create's existed flag starts false.
    void SetUp() override { Section::remove(name); }
    void TearDown() override { Section::remove(name); }
    // getpid keeps parallel test runs apart; the slashes and colon must survive systemName.
    const std::string name = "C:/Program Files/Tarn/vendrik.exe#" + std::to_string(::getpid());
};

TEST_F(SectionTest, firstCreateMakesItLaterOnesShareIt) {
    Section first, second, third;
    bool existed = true;
    ASSERT_TRUE(first.create(name, 8, &existed)) << first.error();
    EXPECT_FALSE(existed);
    auto* a = static_cast<uint32_t*>(first.map());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[1], 0u);
    a[0] = 0x1234;
    a[1] = 1;

    ASSERT_TRUE(second.create(name, 8, &existed)) << second.error();
    EXPECT_TRUE(existed);
    ASSERT_TRUE(third.open(name, 8)) << third.error();
    auto* b = static_cast<uint32_t*>(second.map());
    auto* c = static_cast<uint32_t*>(third.map());
    ASSERT_TRUE(b && c);
    EXPECT_EQ(b[0], 0x1234u);
    c[1] += 1;
    // A write through third's view shows in first's, so all three views map the same memory.
    EXPECT_EQ(a[1], 2u);

    first.unmap();
    EXPECT_EQ(first.map() != nullptr, true);  // a closed view maps again
}

TEST_F(SectionTest, openWithoutSectionFailsAndRemoveEndsIt) {
    Section s;
    EXPECT_FALSE(s.open(name, 8));
    EXPECT_FALSE(s.error().empty());
    EXPECT_EQ(s.map(), nullptr);
    ASSERT_TRUE(s.create(name, 8));
    EXPECT_TRUE(Section::remove(name));
    Section again;
    EXPECT_FALSE(again.open(name, 8));
}

TEST_F(SectionTest, sectionNoOneHoldsStartsFromZeroAndLastOneRemovesIt) {
    {
        Section gone;
        ASSERT_TRUE(gone.create(name, 8)) << gone.error();
        static_cast<uint32_t*>(gone.map())[1] = 1;
    }  // closed without remove, as a program that died leaves it
    Section first, second;
    bool existed = true;
    ASSERT_TRUE(first.create(name, 8, &existed)) << first.error();
    // A section whose last holder closed without removing it counts as new, and its memory starts
    // at zero again.
    EXPECT_FALSE(existed) << "no one held it";
    EXPECT_EQ(static_cast<uint32_t*>(first.map())[1], 0u);
    ASSERT_TRUE(second.create(name, 8, &existed));
    EXPECT_TRUE(existed);
    // Gives false while another holder remains and true for the last holder, which removes the
    // section.
    EXPECT_FALSE(second.closeAndRemoveIfLast(name)) << "first still holds it";
    EXPECT_TRUE(first.closeAndRemoveIfLast(name));
    Section after;
    EXPECT_FALSE(after.open(name, 8));
}

TEST(SectionNames, anyTextGivesAValidDistinctSystemName) {
    // The pairs differ only by dropped backslashes, slashes turned into underscores, or one
    // character past 300, so a mapping that did any of these would make two names collide.
    const std::string names[] = {"C:\\dir\\vendrik.exe", "C:dirvendrik.exe",
                                 "/usr/bin/vendrik",     "_usr_bin_vendrik",
                                 std::string(300, 'x'),  std::string(300, 'x') + "y"};
    std::vector<std::string> seen;
    for (const auto& n : names) {
        std::string sys = Section::systemName(n);
        EXPECT_EQ(sys[0], '/');
        EXPECT_EQ(sys.find('/', 1), std::string::npos) << sys;
        // Every result starts with one slash, has no other, is at most 255 characters, and is the
        // same on each call.
        EXPECT_LE(sys.size(), 255u);
        EXPECT_EQ(Section::systemName(n), sys);
        for (const auto& other : seen) EXPECT_NE(other, sys);
        seen.push_back(sys);
    }
}

}  // namespace
