// The vendrik program as a user runs it: against a probe served in a socket
// folder, a second start, and the whole road with tarn-emu and tlvdbg.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "emulator/probe.h"
#include "platform/usb/socket_server.h"
#include "tests/support/run_command.h"

// The parent's environment is passed whole to spawned programs, so a variable set with setenv
// before a spawn reaches the child.
extern char** environ;

namespace {

using testsupport::runCommand;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Reads the whole file on each call; it is polled while another process still writes it, so it may
// return output cut off mid-line.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program started in the background, its output (stdout and stderr) going
// to a file, its input from a pipe the test holds.
class Background {
  public:
    // args is taken by value so the strings behind argv stay alive through posix_spawn; argv[0]
    // must be a path, since posix_spawn does not search PATH.
    Background(std::vector<std::string> args, const std::string& outputFile) : output_(outputFile) {
        int in[2];
        if (::pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads stdin from the pipe and closes its write end, so it sees end of input
        // only once the test closes its own copy.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard output is opened on the file first and then duplicated onto 2; in the other
        // order stderr would not reach the file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // pid_ stays -1 when the spawn fails, which makes waitForOutput give up at once.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        input_ = in[1];
    }
    // A program still running is killed and reaped so no child outlives the test, and its output
    // file is removed.
    ~Background() {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(output_.c_str());
    }
    // Waits (real time, generously for a loaded machine) until the output shows text.
    bool waitForOutput(const std::string& text) {
        // 3000 rounds of 10 ms allow about 30 seconds of real time; the loop ends early once the
        // process has been stopped.
        for (int i = 0; i < 3000 && pid_ > 0; ++i) {
            if (contains(readFile(output_), text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void closeInput() {
        // -1 marks the pipe as closed, so a second call or the destructor does not close it again.
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // A signal of 0 sends nothing and only waits for the program to end by itself, for example
    // after closeInput; the result is the exit code, or -1 when the program ended by a signal.
    int stop(int signal) {
        if (signal) ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return readFile(output_); }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string output_;
};

class VendrikProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vendrik-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // A copy of its own: one vendrik runs per program file, and other
        // tests may run the build's vendrik at the same time.
        vendrik_ = folder_ + "/vendrik";
        // Each test runs its own copy from its own folder.
        ASSERT_EQ(runCommand("cp '" VENDRIK_PATH "' '" + vendrik_ + "'").exitCode, 0);
    }
    void TearDown() override { (void)runCommand("rm -rf '" + folder_ + "'"); }

    // TLV_USB_DIR points the program at this test's folder only; stdin is /dev/null so a prompt
    // gets end of input, and stderr is merged into the output.
    testsupport::CommandRun vendrik(const std::string& args) {
        return runCommand("TLV_USB_DIR='" + folder_ + "' '" + vendrik_ + "' " + args +
                          " </dev/null 2>&1");
    }

    std::string folder_;
    std::string vendrik_;
};

TEST_F(VendrikProgram, helpAndBadUsage) {
    auto help = vendrik("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.output, "Usage: vendrik")) << help.output;
    EXPECT_TRUE(contains(help.output, "Exit codes:")) << help.output;
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--frobnicate", "unknown argument \"--frobnicate\""},
        {"--emulated-probe abc", "--emulated-probe takes a firmware version N.NN"},
        {"--emulated-probe 3.1", "(got \"3.1\")"},
        {"--emulated-probe 4.020", "(got \"4.020\")"},
    };
    for (const auto& c : cases) {
        auto bad = vendrik(c.args);
        // Exit code 2 is bad usage; versions must have the form N.NN, so "3.1" and "4.020" are
        // refused with the text given.
        EXPECT_EQ(bad.exitCode, 2) << c.args;
        EXPECT_TRUE(contains(bad.output, c.says)) << c.args << "\n" << bad.output;
    }
}

// The probe embedded in vendrik itself: what the Windows build tests under Wine.
TEST_F(VendrikProgram, updatesItsEmbeddedEmulatedProbe) {
    // --emulated-probe 3.11 runs the update against a probe inside vendrik itself, which must end
    // at 4.37.
    auto r = vendrik("--batch --load --virtual-clock --emulated-probe 3.11");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "TARN programming succeeded")) << r.output;
    EXPECT_TRUE(contains(r.output, "the emulated probe runs firmware 4.37")) << r.output;
    auto missing = vendrik("--emulated-probe");
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    EXPECT_TRUE(contains(missing.output, "--emulated-probe needs a firmware version"));
}

TEST_F(VendrikProgram, updatesAServedProbeOnceAndThenFindsNothingToDo) {
    // A folder of a daemon that is gone: passed over, and the box says why.
    ASSERT_EQ(::mkdir((folder_ + "/gone").c_str(), 0700), 0);
    auto none = vendrik("--batch --load --virtual-clock");
    ::rmdir((folder_ + "/gone").c_str());
    // Exit code 4 means no probe was found.
    EXPECT_EQ(none.exitCode, 4) << none.output;
    const size_t box = none.output.find("TARN programming failed: no TARN probe found.");
    ASSERT_NE(box, std::string::npos) << none.output;
    // The box text runs from its first line to the next "answer", which keeps the checks inside
    // the box.
    const std::string inBox = none.output.substr(box, none.output.find("answer", box) - box);
    EXPECT_TRUE(contains(inBox, "Looked in the device folder: " + folder_)) << none.output;
    EXPECT_TRUE(contains(inBox, "Skipped " + folder_ + "/gone: no socket")) << none.output;
    EXPECT_TRUE(contains(none.output, "vendrik: no TARN probe found")) << none.output;

    // The server runs on a real thread in this process, so its probe runs on the real clock.
    platform::RealClock clock;
    emulator::ProbeConfig config;
    config.firmwareVersion = "4.02";
    auto probe = emulator::EmulatedProbe::create(config, clock);
    ::setenv("TLV_USB_DIR", folder_.c_str(), 1);
    platform::usb::SocketDeviceServer server(probe, "tarn0");
    // start answers 0 on success.
    ASSERT_EQ(server.start(), 0u);
    ::unsetenv("TLV_USB_DIR");
    std::thread serving([&] { server.run(); });

    auto first = vendrik("--batch --load --virtual-clock");
    auto second = vendrik("--batch --load --virtual-clock");
    // Both runs finish before the server stops, and join waits for run to return.
    server.stop();
    serving.join();

    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(contains(first.output, "== TARN firmware update v1.16 =="));
    EXPECT_TRUE(contains(first.output, "Firmware update. Please wait..."));
    // The percent is right-aligned in three places, so 8 shows as "  8%".
    EXPECT_TRUE(contains(first.output, "]   8%\n") && contains(first.output, "] 100%\n"))
        << first.output;
    EXPECT_TRUE(
        contains(first.output, "TARN programming succeeded. Please re-plug your TARN device."))
        << first.output;
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(contains(second.output, "No new firmware updates are available.")) << second.output;
    // The served probe object itself now holds 4.37.
    EXPECT_EQ(probe->firmwareVersion(), "4.37");
}

TEST_F(VendrikProgram, secondStartFindsTheFirstAndLeaves) {
    // Without --batch the program waits at its prompt, reading the pipe.
    Background first({vendrik_, "--virtual-clock"}, folder_ + "/first.out");
    ASSERT_TRUE(first.waitForOutput("vendrik> ")) << first.output();
    auto second = vendrik("--batch --load --virtual-clock");
    // Exit code 3 means an instance is already running; this one leaves without opening its
    // window.
    EXPECT_EQ(second.exitCode, 3) << second.output;
    EXPECT_TRUE(contains(second.output, "already running")) << second.output;
    EXPECT_FALSE(contains(second.output, "TARN firmware update")) << "no window of its own";
    // Closing the pipe ends the first instance's input, and stop(0) waits for it to exit with 0.
    first.closeInput();
    EXPECT_EQ(first.stop(0), 0) << first.output();

    // A start after the first has ended must succeed.
    auto after = vendrik("--virtual-clock");
    EXPECT_EQ(after.exitCode, 0) << "the first one's end freed the section: " << after.output;
}

// The road a user takes: the debugger refuses the old probe firmware, vendrik
// updates the probe served by tarn-emu, and the next connect finds the new one.
TEST_F(VendrikProgram, tarnEmuProbeUpdatedThenTlvdbgConnectsWithTheNewFirmware) {
    ::setenv("TLV_USB_DIR", folder_.c_str(), 1);
    // The daemon inherits TLV_USB_DIR through environ; the variable is unset right after so this
    // process does not keep it.
    Background daemon({TARN_EMU_PATH, "--folder", "tarn0", "--firmware", "3.11", "--ip-version",
                       "5,0,0x32", "--verbose"},
                      folder_ + "/daemon.log");
    ::unsetenv("TLV_USB_DIR");
    // The daemon's socket exists once it prints "serving".
    ASSERT_TRUE(daemon.waitForOutput("serving")) << daemon.output();
    // The programs' own pauses on their virtual clocks; the served probe
    // answers in its own time.
    const std::string tlvdbg = "TLV_USB_DIR='" + folder_ +
                               "' " TLVDBG_PATH
                               " --probe --virtual-clock --batch -c \"EXIT\" "
                               "</dev/null 2>&1";

    auto before = runCommand(tlvdbg);
    // Before the update the probe runs 3.11 and the debugger asks for 3.12 or higher.
    EXPECT_TRUE(contains(before.output, "Your CPU needs TARN2 v3.12 or higher.")) << before.output;

    auto update = vendrik("--batch --load --virtual-clock");
    EXPECT_EQ(update.exitCode, 0) << update.output;
    EXPECT_TRUE(contains(update.output, "TARN programming succeeded.")) << update.output;
    // The daemon writes its log in its own time, so the test waits for the install line instead of
    // reading once.
    EXPECT_TRUE(daemon.waitForOutput("firmware 4.37 installed")) << daemon.output();

    auto after = runCommand(tlvdbg);
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_TRUE(contains(after.output, "Quillo target initialized.\nIp core version: 50.05\n"))
        << after.output;
    EXPECT_FALSE(contains(after.output, "needs TARN2")) << after.output;
    // The link-configuration reply of that connect: "KVN 4.37F".
    const std::string log = daemon.output();
    const size_t installed = log.find("firmware 4.37 installed");
    // The search starts at the install line, so only a reply sent after the new firmware counts.
    EXPECT_NE(log.find("<- 4B 56 4E 20 34 2E 33 37 46", installed), std::string::npos);
    // SIGTERM lets the daemon end by itself before the destructor would kill it.
    daemon.stop(SIGTERM);
}

}  // namespace
