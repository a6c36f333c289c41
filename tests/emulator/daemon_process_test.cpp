// tarn-emu as a separate process: started and stopped by the test, found
// through its device folder by description, with a real open count.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/usb/usb.h"

// environ is passed to posix_spawn so the daemon inherits TLV_USB_DIR set in SetUp.
extern char** environ;

namespace {

namespace usb = platform::usb;
using Bytes = std::vector<uint8_t>;

// Runs tarn-emu with its stderr on a pipe; ready once it says it is serving.
class Daemon {
  public:
    // stdoutPath: a file that takes its standard output ("": the test's).
    explicit Daemon(std::vector<std::string> args, const std::string& stdoutPath = "") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stderr goes to the pipe's write end and the child closes the read end; the
        // optional stdout file is created or truncated with mode 0600.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        if (!stdoutPath.empty())
            posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // argv[0] is the program path. The char pointers come from args, which outlives the
        // posix_spawn call.
        args.insert(args.begin(), TARN_EMU_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TARN_EMU_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        err_ = ::fdopen(fds[0], "r");
    }
    ~Daemon() {
        // Only a daemon not yet reaped by terminate or waitExit is killed and waited for here;
        // those two set pid_ to -1.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_) std::fclose(err_);
    }
    // The first line it prints (blocks until it comes or the program ends).
    std::string firstLine() {
        char line[512] = {};
        // Each call reads the next stderr line, newline included. A failed pipe or end of file
        // gives "".
        if (!err_ || !std::fgets(line, sizeof line, err_)) return "";
        return line;
    }
    int terminate() {
        ::kill(pid_, SIGTERM);
        return waitExit();
    }
    int waitExit() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A daemon ended by a signal gives -1, so terminate returns 0 only if the daemon handles
        // SIGTERM and exits normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    FILE* err_ = nullptr;
};

class DaemonProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarn-emu-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the pattern string becomes the directory's
        // name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("TLV_USB_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::rmdir(dir_.c_str());
        ::unsetenv("TLV_USB_DIR");
    }
    std::string dir_;
};

TEST_F(DaemonProcess, secondProcessFindsProbeExchangesAndSeesOpenCount) {
    Daemon daemon({"--folder", "tarn-test", "--held"});
    ASSERT_NE(daemon.firstLine().find("serving"), std::string::npos);

    auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    ASSERT_TRUE(list);
    int index = -1;
    // When more than one interface matches, the last match is used.
    for (uint32_t i = 0; i < list->size(); ++i) {
        char text[256];
        if (list->enumerateInterface(i) == usb::kOk &&
            list->deviceProperty(i, usb::kPropertyDeviceDescription, text, sizeof text) &&
            std::strstr(text, "Tarnprobe")) {
            index = static_cast<int>(i);
        }
    }
    ASSERT_GE(index, 0);
    std::string path;
    ASSERT_EQ(list->interfaceDetail(static_cast<uint32_t>(index), path), usb::kOk);
    std::unique_ptr<usb::Handle> device, in, out;
    ASSERT_EQ(usb::openPath(path, device), usb::kOk);
    ASSERT_EQ(usb::openPath(path + usb::kPipeSuffix[0], in), usb::kOk);
    ASSERT_EQ(usb::openPath(path + usb::kPipeSuffix[1], out), usb::kOk);

    // The reply to this configuration packet is the version string checked below.
    const uint8_t config[] = {0x01, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0};
    size_t n = 0;
    ASSERT_EQ(out->write(config, sizeof config, &n), usb::kOk);
    uint8_t reply[4096];
    ASSERT_EQ(in->read(reply, sizeof reply, &n), usb::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), n), "KVN 4.02F");

    uint32_t count = 0;
    size_t returned = 0;
    ASSERT_EQ(device->ioControl(usb::kIoctlOpenCount, nullptr, 0, &count, 4, &returned), usb::kOk);
    EXPECT_EQ(count, 3u + 5u) << "our three handles and the other program's five";

    // Our handles are closed before SIGTERM, so the daemon can shut down and remove its folder.
    device.reset();
    in.reset();
    out.reset();
    EXPECT_EQ(daemon.terminate(), 0);
    struct stat st {};
    EXPECT_NE(::stat((dir_ + "/tarn-test").c_str(), &st), 0) << "folder removed on SIGTERM";
}

// The chip's UART 0 through files: what --uart-in holds is echoed into --uart,
// or without --uart onto standard output, as a serial terminal shows it.
TEST_F(DaemonProcess, uartFilesCarryTheChipsSerialTraffic) {
    const std::string echo = std::string(TLV_EXAMPLES_DIR) + "/echo.ihx";
    if (::access(echo.c_str(), R_OK) != 0) GTEST_SKIP() << "examples not built";
    const std::string in = dir_ + "/uart.in", out = dir_ + "/uart.out";
    for (const bool uartFile : {true, false}) {
        SCOPED_TRACE(uartFile ? "--uart" : "standard output");
        // The input file is written before the daemon starts, so it is complete when the daemon
        // reads it.
        std::FILE* f = std::fopen(in.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("hello\n", f);
        std::fclose(f);
        std::vector<std::string> args = {"--folder", "tarn-uart", "--hex",     echo, "--running",
                                         "--speed",  "20000",     "--uart-in", in};
        if (uartFile) args.insert(args.end(), {"--uart", out});
        // Without --uart, the daemon's standard output is sent to the same out file, so one
        // polling loop checks both modes.
        Daemon daemon(args, uartFile ? "" : out);
        ASSERT_NE(daemon.firstLine().find("serving"), std::string::npos);
        // This second call reads the next stderr line after "serving".
        EXPECT_NE(daemon.firstLine().find("chip peripherals from"), std::string::npos);
        std::string text;
        for (int i = 0; i < 1000 && text != "hello\n"; ++i) {  // up to 10 s on a loaded machine
            ::usleep(10000);
            text.clear();
            // The file is reopened on every poll because the daemon may still be writing it.
            if (std::FILE* o = std::fopen(out.c_str(), "r")) {
                char buffer[64] = {};
                text = std::fgets(buffer, sizeof buffer, o) ? buffer : "";
                std::fclose(o);
            }
        }
        EXPECT_EQ(text, "hello\n");
        EXPECT_EQ(daemon.terminate(), 0);
        ::unlink(in.c_str());
        ::unlink(out.c_str());
    }
}

TEST(DaemonHelp, namesTheDeviceFolderAndWhereSerialOutputGoes) {
    std::FILE* p = ::popen((std::string(TARN_EMU_PATH) + " --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    // pclose returns the wait status, so 0 requires --help to exit with code 0.
    EXPECT_EQ(::pclose(p), 0);
    for (const char* part : {"$TLV_USB_DIR", "/tmp/tlv-usb-<uid>", "Here that is ",
                             "Without --uart, what the chip's UART 0 sends appears on standard"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(DaemonProcess, badOptionExitsWithUsageCode) {
    Daemon daemon({"--interface", "spi"});
    // The error naming the bad option is the first stderr line, and the exit code is 2.
    EXPECT_NE(daemon.firstLine().find("--interface"), std::string::npos);
    EXPECT_EQ(daemon.waitExit(), 2);
}

}  // namespace
