#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/device.h"
#include "platform/usb/socket_server.h"
#include "platform/usb/usb.h"
#include "tests/platform/temp_dir.h"
#include "tests/platform/usb_fakes.h"

namespace {

using namespace platform::usb;
using usbtest::EchoDevice;
using usbtest::ProbeLikeDevice;

std::shared_ptr<UsbDevice> probeLike() {
    return std::make_shared<ProbeLikeDevice>();
}

// A stall longer than the least wait of a request, well within the default.
constexpr unsigned kStallMs = 2 * kLeastAnswerMs;
static_assert(kStallMs < kDefaultAnswerMs / 4);

SocketDeviceServer* childServer = nullptr;
void stopChildServer(int) {
    if (childServer) childServer->stop();
}

// Runs a SocketDeviceServer for an echo device in a child process, so the
// test process talks to it as any other program would. The test process
// stays single-threaded, which keeps fork safe.
class ServerProcess {
  public:
    ServerProcess(const std::string& folder, const std::string& description,
                  std::optional<std::string> friendly = std::nullopt, bool refuseWrites = false)
        : ServerProcess(folder, [&] {
              auto device = std::make_shared<EchoDevice>(description, friendly);
              device->refuseWrites = refuseWrites;
              return device;
          }) {}
    ServerProcess(const std::string& folder,
                  const std::function<std::shared_ptr<UsbDevice>()>& makeDevice) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            auto server = std::make_unique<SocketDeviceServer>(makeDevice(), folder);
            uint32_t status = server->start();
            childServer = server.get();
            ::signal(SIGTERM, stopChildServer);
            ssize_t n = ::write(ready[1], &status, sizeof status);
            (void)n;
            if (status == kOk) server->run();
            childServer = nullptr;
            server.reset();  // removes the folder; _exit runs no destructors
            ::_exit(0);
        }
        ::close(ready[1]);
        if (::read(ready[0], &status_, sizeof status_) != sizeof status_) status_ = 0xFFFFFFFF;
        ::close(ready[0]);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }
    uint32_t status() const { return status_; }
    // Stops the server's process (it keeps its sockets and answers nothing)
    // until resume().
    void stop() { ::kill(pid_, SIGSTOP); }
    void resume() { ::kill(pid_, SIGCONT); }
    // Stops the server's process now and lets it go on after ms, from a
    // process of its own, while this one waits for it.
    void stallFor(unsigned ms) {
        stop();
        const pid_t server = pid_;
        if (::fork() == 0) {
            ::usleep(ms * 1000);
            ::kill(server, SIGCONT);
            ::_exit(0);
        }
    }

  private:
    pid_t pid_ = -1;
    uint32_t status_ = 0xFFFFFFFF;
};

class SocketUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        ::setenv("TLV_USB_DIR", dir_.c_str(), 1);
        DeviceRegistry::instance().reset();
    }
    void TearDown() override { ::unsetenv("TLV_USB_DIR"); }

    struct Link {
        std::unique_ptr<Handle> device, pipe[kPipeCount];
    };
    uint32_t openAll(const std::string& path, Link& link) {
        if (uint32_t rc = openPath(path, link.device, &clock); rc != kOk) return rc;
        for (int p = 0; p < kPipeCount; ++p)
            if (uint32_t rc = openPath(path + kPipeSuffix[p], link.pipe[p], &clock); rc != kOk)
                return rc;
        return kOk;
    }
    static void writeText(Handle& pipe, const std::string& text) {
        size_t n = 0;
        ASSERT_EQ(pipe.write(text.data(), text.size(), &n), kOk) << text;
    }
    // What one read gives.
    static std::vector<uint8_t> readOnce(Handle& pipe) {
        std::vector<uint8_t> buffer(kMaxPacket);
        size_t got = 0;
        EXPECT_EQ(pipe.read(buffer.data(), buffer.size(), &got), kOk);
        buffer.resize(got);
        return buffer;
    }
    // What a probe-like device answers to a command on pipe 1.
    static std::vector<uint8_t> reply(const std::string& command) {
        const std::string text = '\x01' + command;
        return {text.begin(), text.end()};
    }
    static uint32_t openCount(Handle& device) {
        uint32_t count = 0;
        size_t n = 0;
        EXPECT_EQ(device.ioControl(kIoctlOpenCount, nullptr, 0, &count, sizeof count, &n), kOk);
        return count;
    }

    platformtest::TempDir temp_;
    const std::string& dir_ = temp_.path();
    platform::VirtualClock clock;
};

TEST_F(SocketUsb, devicesAreListedByFolderWithTheirProperties) {
    ServerProcess named("a-named", "Tarnprobe named", std::string("Named probe"));
    ServerProcess plain("b-plain", "Tarnprobe plain");
    ASSERT_EQ(named.status(), kOk);
    ASSERT_EQ(plain.status(), kOk);
    auto list = createDeviceList(kUsbioInterfaceClass);
    ASSERT_EQ(list->size(), 2u);
    char text[256];
    EXPECT_TRUE(list->deviceProperty(0, kPropertyFriendlyName, text, sizeof text));
    EXPECT_STREQ(text, "Named probe");
    EXPECT_FALSE(list->deviceProperty(1, kPropertyFriendlyName, text, sizeof text));
    ASSERT_TRUE(list->deviceProperty(1, kPropertyDeviceDescription, text, sizeof text));
    EXPECT_STREQ(text, "Tarnprobe plain");
    std::string path;
    ASSERT_EQ(list->interfaceDetail(1, path), kOk);
    EXPECT_EQ(path, dir_ + "/b-plain");
}

TEST_F(SocketUsb, packetBoundariesSurvive) {
    ServerProcess server("tarn0", "Tarnprobe");
    ASSERT_EQ(server.status(), kOk);
    Link link;
    ASSERT_EQ(openAll(dir_ + "/tarn0", link), kOk);
    const size_t sizes[] = {1, 64, 0, 4096, 1023, kMaxPacket};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::vector<uint8_t> packet(sizes[i]);
        for (size_t b = 0; b < packet.size(); ++b) packet[b] = static_cast<uint8_t>(b * 7 + i);
        int pipe = 1 + static_cast<int>(i % 2);
        size_t written = 0;
        ASSERT_EQ(link.pipe[pipe]->write(packet.data(), packet.size(), &written), kOk);
        EXPECT_EQ(written, packet.size());
    }
    std::vector<uint8_t> buf(kMaxPacket + 1);
    for (size_t i = 0; i < std::size(sizes); ++i) {
        size_t got = 0;
        ASSERT_EQ(link.pipe[0]->read(buf.data(), buf.size(), &got), kOk);
        ASSERT_EQ(got, sizes[i] + 1) << "packet " << i;
        EXPECT_EQ(buf[0], 1 + i % 2);
        for (size_t b = 1; b < got; ++b)
            ASSERT_EQ(buf[b], static_cast<uint8_t>((b - 1) * 7 + i)) << "packet " << i;
    }
    size_t got = 1;
    uint64_t before = clock.nowMs();
    ASSERT_EQ(link.pipe[0]->read(buf.data(), buf.size(), &got), kOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock.nowMs() - before, 1u);
}

// A request waits for a stalled server as long as the handle's time-outs
// say: without them the default seconds, so the server that wakes up after
// longer than the least wait still answers; with short ones the request
// fails, and the handle stays failed once the late answer has come, as it
// would be taken for the next one's.
TEST_F(SocketUsb, stalledServerFailsARequestOnceTheHandlesTimeOutPassed) {
    ServerProcess server("tarn0", "Tarnprobe");
    ASSERT_EQ(server.status(), kOk);
    Link link;
    ASSERT_EQ(openAll(dir_ + "/tarn0", link), kOk);
    uint8_t b = 0x06;
    size_t n = 0;
    server.stallFor(kStallMs);
    EXPECT_EQ(link.pipe[2]->write(&b, 1, &n), kOk);
    link.pipe[2]->setTimeouts(1, 1, 1);
    server.stop();
    EXPECT_EQ(link.pipe[2]->write(&b, 1, &n), kErrDeviceUnavailable);
    server.resume();
    (void)openCount(*link.device);  // answered: the server is awake, past the late answer
    EXPECT_EQ(link.pipe[2]->write(&b, 1, &n), kErrDeviceUnavailable);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// A probe's reply reaches the program without the read asking for it, yet
// reads see what they saw when they asked: the reply at the first read after
// its command, nothing for a reply the next command dropped, and a stream
// block by block.
TEST_F(SocketUsb, aProbesReplyIsReadOnceItsCommandIsHandledAndOnlyWhileItIsTheLatest) {
    ServerProcess server("tarn0", probeLike);
    ASSERT_EQ(server.status(), kOk);
    Link link;
    ASSERT_EQ(openAll(dir_ + "/tarn0", link), kOk);
    const std::vector<uint8_t> nothing;
    struct Case {
        const char* what;
        std::vector<std::string> commands;
        std::vector<std::vector<uint8_t>> reads;
    };
    const Case cases[] = {
        {"one command", {"A"}, {reply("A"), nothing}},
        {"a reply left unread", {"A", "B"}, {reply("B"), nothing}},
        {"a command without reply", {"A", "Q"}, {nothing}},
        {"a stream", {"S"}, {{1}, {2}, {3}}},
        {"a command after a stream", {"S", "C"}, {reply("C"), nothing}},
    };
    const std::vector<uint8_t> bulk(600, 0x5A);
    for (const auto& c : cases) {
        for (const auto& command : c.commands) {
            writeText(*link.pipe[1], command);
            // Bulk data after a command neither overtakes nor drops its reply.
            size_t n = 0;
            ASSERT_EQ(link.pipe[2]->write(bulk.data(), bulk.size(), &n), kOk);
        }
        for (size_t i = 0; i < c.reads.size(); ++i) {
            const uint64_t before = clock.nowMs();
            EXPECT_EQ(readOnce(*link.pipe[0]), c.reads[i]) << c.what << ", read " << i;
            // A read that finds nothing takes the pipe's time-out; one that
            // finds a packet takes no time of the caller's clock.
            EXPECT_EQ(clock.nowMs() - before, c.reads[i].empty() ? 1u : 0u) << c.what;
        }
    }
}

TEST_F(SocketUsb, aProbeAnswersTheLatestOfThousandsOfUnreadCommands) {
    ServerProcess server("tarn0", probeLike);
    ASSERT_EQ(server.status(), kOk);
    Link link;
    ASSERT_EQ(openAll(dir_ + "/tarn0", link), kOk);
    // Far more replies than the socket holds: the server keeps the latest.
    for (int i = 0; i < 20000; ++i) writeText(*link.pipe[1], "F" + std::to_string(i));
    writeText(*link.pipe[1], "Z");
    EXPECT_EQ(readOnce(*link.pipe[0]), reply("Z"));
    writeText(*link.pipe[1], "Y");
    EXPECT_EQ(readOnce(*link.pipe[0]), reply("Y"));
}

TEST_F(SocketUsb, aProbesReplyWaitsForAReadPipeOpenedAfterTheCommand) {
    ServerProcess server("tarn0", probeLike);
    ASSERT_EQ(server.status(), kOk);
    const std::string path = dir_ + "/tarn0";
    std::unique_ptr<Handle> in, out;
    ASSERT_EQ(openPath(path + kPipeSuffix[1], out, &clock), kOk);
    writeText(*out, "A");
    ASSERT_EQ(openPath(path + kPipeSuffix[0], in, &clock), kOk);
    EXPECT_EQ(readOnce(*in), reply("A"));
    // Both opened again: nothing of the old handles is taken for new.
    in.reset();
    out.reset();
    ASSERT_EQ(openPath(path + kPipeSuffix[0], in, &clock), kOk);
    ASSERT_EQ(openPath(path + kPipeSuffix[1], out, &clock), kOk);
    writeText(*out, "B");
    EXPECT_EQ(readOnce(*in), reply("B"));
}

// A reply on its way is awaited as long as the read's time-out: a stalled
// server that wakes within it still answers; past it the read pipe fails
// and stays failed.
TEST_F(SocketUsb, stalledServerFailsAReadOnceTheHandlesTimeOutPassed) {
    ServerProcess server("tarn0", probeLike);
    ASSERT_EQ(server.status(), kOk);
    Link link;
    ASSERT_EQ(openAll(dir_ + "/tarn0", link), kOk);
    server.stallFor(kStallMs);
    writeText(*link.pipe[1], "A");
    EXPECT_EQ(readOnce(*link.pipe[0]), reply("A"));
    link.pipe[0]->setTimeouts(1, 1, 1);
    server.stop();
    writeText(*link.pipe[1], "B");
    uint8_t buffer[16];
    size_t got = 0;
    EXPECT_EQ(link.pipe[0]->read(buffer, sizeof buffer, &got), kErrDeviceUnavailable);
    server.resume();
    (void)openCount(*link.device);  // answered: the server is awake, past the late answer
    EXPECT_EQ(link.pipe[0]->read(buffer, sizeof buffer, &got), kErrDeviceUnavailable);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST_F(SocketUsb, refusedPacketsFailTheBulkWriteAtOnceAndTheCommandPipeNext) {
    ServerProcess server("tarn0", "Tarnprobe", std::nullopt, /*refuseWrites=*/true);
    ASSERT_EQ(server.status(), kOk);
    Link link;
    ASSERT_EQ(openAll(dir_ + "/tarn0", link), kOk);
    uint8_t b = 0x06;
    size_t n = 0;
    // Commands go one way; the refusal closes the command pipe.
    EXPECT_EQ(link.pipe[1]->write(&b, 1, &n), kOk);
    // Bulk data is answered, and is served after the command sent before it.
    EXPECT_EQ(link.pipe[2]->write(&b, 1, &n), kErrWriteFailed);
    EXPECT_EQ(link.pipe[1]->write(&b, 1, &n), kErrDeviceUnavailable);
}

TEST_F(SocketUsb, secondProcessRaisesTheOpenCountAbove4) {
    ServerProcess server("tarn0", "Tarnprobe");
    ASSERT_EQ(server.status(), kOk);
    const std::string path = dir_ + "/tarn0";
    Link link;
    ASSERT_EQ(openAll(path, link), kOk);
    EXPECT_EQ(openCount(*link.device), 4u);

    int opened[2], release[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t other = ::fork();
    if (other == 0) {
        auto theirs = std::make_unique<Link>();
        uint32_t status = openAll(path, *theirs);
        ssize_t n = ::write(opened[1], &status, sizeof status);
        char c;
        n = ::read(release[0], &c, 1);
        theirs.reset();
        n = ::write(opened[1], &status, sizeof status);
        (void)n;
        ::_exit(0);
    }
    uint32_t status = 0xFFFFFFFF;
    ASSERT_EQ(::read(opened[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(openCount(*link.device), 8u);
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    ASSERT_EQ(::read(opened[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    int st = 0;
    ::waitpid(other, &st, 0);
    for (int fd : {opened[0], opened[1], release[0], release[1]}) ::close(fd);
    // The other program's handles are gone once it closed them.
    EXPECT_EQ(openCount(*link.device), 4u);
}

TEST_F(SocketUsb, pipeOpenedTwiceByOneProgramIsRefused) {
    ServerProcess server("tarn0", "Tarnprobe");
    ASSERT_EQ(server.status(), kOk);
    const std::string path = dir_ + "/tarn0";
    for (int which = -1; which < kPipeCount; ++which) {
        std::string target = which < 0 ? path : path + kPipeSuffix[which];
        std::unique_ptr<Handle> first, second;
        ASSERT_EQ(openPath(target, first, &clock), kOk) << which;
        EXPECT_EQ(openPath(target, second, &clock), kErrAlreadyOpen) << which;
        first.reset();
        // Once closed it opens again.
        EXPECT_EQ(openPath(target, second, &clock), kOk) << which;
    }
}

TEST_F(SocketUsb, folderWithoutSocketsIsSkippedWithAClearError) {
    const std::string folder = dir_ + "/broken";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::ofstream(folder + "/description") << "Tarnprobe\n";
    auto list = createDeviceList(kUsbioInterfaceClass);
    EXPECT_EQ(list->size(), 0u);
    ASSERT_EQ(list->skipped().size(), 1u);
    EXPECT_NE(list->skipped()[0].find(folder), std::string::npos);
    EXPECT_NE(list->skipped()[0].find("no socket control, pipe00, pipe01, pipe02"),
              std::string::npos);
    std::unique_ptr<Handle> h;
    EXPECT_EQ(openPath(folder + kPipeSuffix[1], h, &clock), kErrDeviceUnavailable);
}

TEST_F(SocketUsb, aStoppedServerLeavesNothingAndALiveFolderIsNotTakenOver) {
    {
        ServerProcess server("tarn0", "Tarnprobe");
        ASSERT_EQ(server.status(), kOk);
        ServerProcess rival("tarn0", "Tarnprobe");
        EXPECT_EQ(rival.status(), kErrAlreadyOpen);
        std::unique_ptr<Handle> pipe;
        ASSERT_EQ(openPath(dir_ + "/tarn0" + kPipeSuffix[0], pipe, &clock), kOk);
    }
    struct stat st;
    EXPECT_NE(::stat((dir_ + "/tarn0").c_str(), &st), 0);
    EXPECT_EQ(createDeviceList(kUsbioInterfaceClass)->size(), 0u);
}

TEST_F(SocketUsb, folderOthersMayWriteToIsNotUsed) {
    {
        ServerProcess server("tarn0", "Tarnprobe");
        ASSERT_EQ(server.status(), kOk);
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        auto list = createDeviceList(kUsbioInterfaceClass);
        EXPECT_EQ(list->size(), 0u);
        ASSERT_EQ(list->skipped().size(), 1u);
        EXPECT_NE(list->skipped()[0].find("others may write"), std::string::npos);
        std::unique_ptr<Handle> h;
        EXPECT_EQ(openPath(dir_ + "/tarn0", h, &clock), kErrFolderNotPrivate);
    }
    ServerProcess refused("tarn1", "Tarnprobe");
    EXPECT_EQ(refused.status(), kErrFolderNotPrivate);
}

TEST_F(SocketUsb, handlesOfAGoneServerFail) {
    auto server = std::make_unique<ServerProcess>("tarn0", "Tarnprobe");
    ASSERT_EQ(server->status(), kOk);
    Link link;
    ASSERT_EQ(openAll(dir_ + "/tarn0", link), kOk);
    server.reset();
    uint8_t b = 0;
    size_t n = 0;
    EXPECT_EQ(link.pipe[1]->write(&b, 1, &n), kErrDeviceUnavailable);
    EXPECT_EQ(link.pipe[0]->read(&b, 1, &n), kErrDeviceUnavailable);
}

}  // namespace
