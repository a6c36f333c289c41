// The system's devices on POSIX: device folders under socketDirectory(),
// each served by another process (tarn-emu), and handles that talk to the
// folder's server.

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/usb/socket_internal.h"
#include "platform/usb/socket_server.h"

namespace platform::usb {

std::string socketDirectory() {
    if (const char* dir = std::getenv("TLV_USB_DIR"); dir && *dir) return dir;
    return "/tmp/tlv-usb-" + std::to_string(getuid());
}

std::string systemDeviceSource() {
    return "device folder: " + socketDirectory();
}

namespace detail {

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t readLe64(const uint8_t* p) {
    return uint64_t{readLe32(p)} | uint64_t{readLe32(p + 4)} << 32;
}

void writeLe64(uint8_t* p, uint64_t v) {
    writeLe32(p, static_cast<uint32_t>(v));
    writeLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

Sent sendMessageNow(int fd, const void* head, size_t headLength, const void* body,
                    size_t bodyLength) {
    iovec parts[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(body), bodyLength}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = bodyLength ? 2 : 1;
    for (;;) {
        ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<size_t>(n) == headLength + bodyLength ? Sent::all : Sent::failed;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::later;
        if (errno != EINTR) return Sent::failed;
    }
}

bool sendMessage(int fd, const void* head, size_t headLength, const void* body, size_t bodyLength) {
    return sendMessageNow(fd, head, headLength, body, bodyLength) == Sent::all;
}

bool sendAnswer(int fd, uint32_t status, const void* payload, size_t length) {
    uint8_t head[4];
    writeLe32(head, status);
    return sendMessage(fd, head, sizeof head, payload, length);
}

Received receiveMessage(int fd, Message& message, bool wait) {
    for (;;) {
        // MSG_TRUNC gives the whole length, so an oversized message shows.
        ssize_t n = ::recv(fd, message.bytes.data(), message.bytes.size(),
                           MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
        if (n > static_cast<ssize_t>(message.bytes.size())) return Received::closed;
        if (n > 0) {
            message.length = static_cast<size_t>(n);
            return Received::message;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::nothing;
        return Received::closed;
    }
}

bool setReceiveTimeout(int fd, uint32_t ms) {
    if (ms == 0) ms = 1;  // 0 would mean no limit
    timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

namespace {

bool isSocket(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return true;
}

bool serverAlive(const std::string& folder) {
    std::string text;
    if (!readFile(folder + "/" + kServerPidFile, text)) return false;
    char* end = nullptr;
    long pid = std::strtol(text.c_str(), &end, 10);
    if (pid <= 0 || end == text.c_str()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

int connectTo(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Every answer is awaited in a plain receive that this time-out bounds.
    if (!setReceiveTimeout(fd, static_cast<uint32_t>(kServerAnswerMs)) ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The serial of the latest command this program wrote to one device, shared
// by that device's pipe handles: pipe 00 drops the replies a later command
// has made stale, as the device itself would.
struct CommandTrail {
    std::atomic<uint64_t> lastSent{0};
};

std::shared_ptr<CommandTrail> commandTrail(const std::string& devicePath) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<CommandTrail>> trails;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = trails.begin(); it != trails.end();)
        it = it->second.expired() ? trails.erase(it) : std::next(it);
    std::weak_ptr<CommandTrail>& slot = trails[devicePath];
    std::shared_ptr<CommandTrail> trail = slot.lock();
    if (!trail) {
        trail = std::make_shared<CommandTrail>();
        slot = trail;
    }
    return trail;
}

// Grows with every command this program sends, to whichever device, so a
// serial never repeats on a device whose pipes were opened again.
uint64_t nextCommandSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

class SocketHandle final : public PacketHandle {
  public:
    struct Greeting {
        bool pushes = false;
        uint64_t serial = 0;
    };

    SocketHandle(int fd, int which, Clock* clock, Greeting greeting,
                 std::shared_ptr<CommandTrail> trail)
        : PacketHandle(which, clock),
          fd_(fd),
          pushes_(greeting.pushes),
          lastPushed_(greeting.serial),
          trail_(std::move(trail)) {}
    ~SocketHandle() override {
        const uint8_t op = kOpClose;
        if (fd_ >= 0) (void)request(&op, 1, writeWaitMs(1));
        if (fd_ >= 0) ::close(fd_);
    }

  protected:
    // A reply pushed for this program's latest command is waited for as long
    // as the server's answer to a read would be: it is that answer, sent
    // before the read asked for it.
    uint32_t tryRead(void* buffer, size_t capacity, size_t* got) override {
        if (awaitingPush())
            if (uint32_t status = request(nullptr, 0, readWaitMs()); status != kOk) return status;
        dropStale();
        if (held_.empty()) {
            // Every command is answered: ask for whatever else there is.
            const uint8_t op = kOpRead;
            uint32_t status = request(&op, 1, readWaitMs());
            if (status != kOk && status != kStatusNoPacket) return status;
            dropStale();
            if (held_.empty()) return kOk;
        }
        std::vector<uint8_t>& packet = held_.front().packet;
        const size_t n = std::min(capacity, packet.size());
        if (n) std::memcpy(buffer, packet.data(), n);
        *got = n;
        spare_ = std::move(packet);
        held_.pop_front();
        return kOk;
    }

    // Command packets go one way (the server answers none and serves them
    // before anything sent after them); bulk data waits for its answer, so
    // what follows it on the command pipe cannot overtake it.
    uint32_t sendPacket(const uint8_t* data, size_t length) override {
        if (which() != kOneWayPipe) {
            const uint8_t op = kOpWrite;
            return request(&op, 1, writeWaitMs(length), data, length);
        }
        uint8_t head[1 + kSerialBytes] = {kOpWrite};
        const uint64_t serial = nextCommandSerial();
        writeLe64(head + 1, serial);
        if (fd_ < 0 || !sendMessage(fd_, head, sizeof head, data, length))
            return kErrDeviceUnavailable;
        if (trail_) trail_->lastSent.store(serial);
        return kOk;
    }

    uint32_t control(uint32_t code, const void* in, size_t inLength, void* out, size_t outCapacity,
                     size_t* returned) override {
        if (inLength > kMaxPacket || outCapacity > kMaxPacket) return kErrBufferTooSmall;
        uint8_t head[9];
        head[0] = kOpControl;
        writeLe32(&head[1], code);
        writeLe32(&head[5], static_cast<uint32_t>(outCapacity));
        uint32_t status = request(head, sizeof head, controlWaitMs(), in, inLength);
        size_t n = std::min(outCapacity, answer_.length - kAnswerHead);
        if (status == kOk && n) std::memcpy(out, answer_.data() + kAnswerHead, n);
        if (returned) *returned = status == kOk ? n : 0;
        return status;
    }

  private:
    struct Held {
        uint64_t serial;
        std::vector<uint8_t> packet;
    };

    // A reply to this program's latest command is still on its way.
    bool awaitingPush() const { return pushes_ && trail_ && lastPushed_ < trail_->lastSent.load(); }

    void dropStale() {
        if (!pushes_ || !trail_) return;
        const uint64_t last = trail_->lastSent.load();
        while (!held_.empty() && held_.front().serial < last) {
            spare_ = std::move(held_.front().packet);
            held_.pop_front();
        }
    }

    void hold(uint64_t serial, const uint8_t* data, size_t length) {
        if (length == 0) return;
        spare_.assign(data, data + length);
        held_.push_back({serial, std::move(spare_)});
    }

    // Takes a message of pipe 00: a pushed reply, or (false) the answer to
    // a request, whose packet is held too.
    bool takePushed(uint32_t& status) {
        status = readLe32(answer_.data());
        const uint64_t serial = readLe64(answer_.data() + kAnswerHead);
        hold(serial, answer_.data() + kReadAnswerHead, answer_.length - kReadAnswerHead);
        if (status != kStatusPushed) return false;
        lastPushed_ = std::max(lastPushed_, serial);
        return true;
    }

    // Sends a request and waits up to waitMs for its answer; with no request
    // (headLength 0) waits for the reply pushed for the latest command. On
    // pipe 00 the pushed replies that come first are kept for the reads.
    uint32_t request(const void* head, size_t headLength, uint32_t waitMs,
                     const void* body = nullptr, size_t bodyLength = 0) {
        if (fd_ < 0) return kErrDeviceUnavailable;
        // The socket keeps its time-out: it changes only when the wait does.
        if (waitMs != receiveLimitMs_) {
            if (!setReceiveTimeout(fd_, waitMs)) return giveUp();
            receiveLimitMs_ = waitMs;
        }
        if (headLength && !sendMessage(fd_, head, headLength, body, bodyLength))
            return kErrDeviceUnavailable;
        const bool readPipe = which() == kReadPipe;
        const uint64_t until = RealClock::microseconds() + uint64_t{waitMs} * 1000;
        for (;;) {
            answer_.length = 0;
            if (receiveMessage(fd_, answer_, true) != Received::message) break;
            if (!readPipe && answer_.length >= kAnswerHead) return readLe32(answer_.data());
            if (!readPipe || answer_.length < kReadAnswerHead) break;
            uint32_t status = 0;
            if (!takePushed(status)) return headLength ? status : giveUp();
            if (!headLength && !awaitingPush()) return kOk;
            if (RealClock::microseconds() >= until) break;
        }
        // A late answer would be taken for the next request's.
        return giveUp();
    }

    uint32_t giveUp() {
        ::close(fd_);
        fd_ = -1;
        return kErrDeviceUnavailable;
    }

    int fd_;
    const bool pushes_;
    uint64_t lastPushed_;  // pipe 00: serial of the latest pushed reply
    std::shared_ptr<CommandTrail> trail_;
    std::deque<Held> held_;       // pipe 00: packets come ahead of their read
    std::vector<uint8_t> spare_;  // storage of a packet read, for the next one
    uint32_t receiveLimitMs_ = static_cast<uint32_t>(kServerAnswerMs);  // set at connect
    Message answer_;
};

}  // namespace

std::string folderTrustProblem(const std::string& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return folder + ": not a folder";
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder + ": " + errorText(kErrFolderNotPrivate) + "; its devices are not used";
    return "";
}

std::string socketFolderProblem(const std::string& folder) {
    if (std::string problem = folderTrustProblem(folder); !problem.empty()) return problem;
    std::string missing;
    std::string names[1 + kPipeCount] = {kControlSocket, kPipeSocket[0], kPipeSocket[1],
                                         kPipeSocket[2]};
    for (const auto& name : names)
        if (!isSocket(folder + "/" + name)) missing += (missing.empty() ? "" : ", ") + name;
    if (!missing.empty())
        return folder + ": no socket " + missing + " (is the device's server, tarn-emu, running?)";
    if (!serverAlive(folder))
        return folder + ": its server has stopped (stale folder; start tarn-emu again)";
    std::string text;
    if (!readFile(folder + "/" + kDescriptionFile, text)) return folder + ": no description file";
    return "";
}

namespace {

void listFolders(std::vector<Entry>& entries, std::vector<std::string>& skipped) {
    std::string dir = socketDirectory();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    if (std::string problem = folderTrustProblem(dir); !problem.empty()) {
        ::closedir(d);
        skipped.push_back(problem);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string folder = dir + "/" + name;
        std::string problem = socketFolderProblem(folder);
        if (!problem.empty()) {
            skipped.push_back(problem);
            continue;
        }
        Entry entry;
        entry.path = folder;
        (void)readFile(folder + "/" + kDescriptionFile, entry.description);
        std::string friendly;
        if (readFile(folder + "/" + kFriendlyNameFile, friendly)) entry.friendlyName = friendly;
        entries.push_back(std::move(entry));
    }
}

}  // namespace

std::unique_ptr<DeviceList> listSystemDevices(const Guid& interfaceClass) {
    auto list = std::make_unique<EntryList>();
    if (interfaceClass == kUsbioInterfaceClass) listFolders(list->entries, list->skippedLines);
    return list;
}

uint32_t openSystem(const std::string& devicePath, int which, Clock* clock,
                    std::unique_ptr<Handle>& handle) {
    if (devicePath.empty() || devicePath[0] != '/') return kErrBadPath;
    size_t slash = devicePath.find_last_of('/');
    std::string parent = slash == 0 ? "/" : devicePath.substr(0, slash);
    if (!folderTrustProblem(parent).empty()) return kErrFolderNotPrivate;
    if (!socketFolderProblem(devicePath).empty()) return kErrDeviceUnavailable;
    std::string name = which == kDeviceHandle ? kControlSocket : kPipeSocket[which];
    int fd = connectTo(devicePath + "/" + name);
    if (fd < 0) return kErrDeviceUnavailable;
    // The server greets with kOk, or refuses (a second open by this program).
    Message greeting;
    if (receiveMessage(fd, greeting, true) != Received::message || greeting.length < 4) {
        ::close(fd);
        return kErrDeviceUnavailable;
    }
    uint32_t status = readLe32(greeting.data());
    if (status == kOk && greeting.length < kGreeting) status = kErrDeviceUnavailable;
    if (status != kOk) {
        ::close(fd);
        return status;
    }
    SocketHandle::Greeting hello;
    hello.pushes = (greeting.data()[kAnswerHead] & kGreetPushes) != 0;
    hello.serial = readLe64(greeting.data() + kAnswerHead + 1);
    std::shared_ptr<CommandTrail> trail;
    if (which == kReadPipe || which == kOneWayPipe) trail = commandTrail(devicePath);
    handle = std::make_unique<SocketHandle>(fd, which, clock, hello, std::move(trail));
    return kOk;
}

}  // namespace detail
}  // namespace platform::usb
