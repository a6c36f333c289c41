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
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

bool sendMessage(int fd, const void* head, size_t headLength, const void* body, size_t bodyLength) {
    iovec parts[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(body), bodyLength}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = bodyLength ? 2 : 1;
    for (;;) {
        ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n) == headLength + bodyLength;
        if (errno != EINTR) return false;
    }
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
        if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::nothing;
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

class SocketHandle final : public PacketHandle {
  public:
    SocketHandle(int fd, int which, Clock* clock) : PacketHandle(which, clock), fd_(fd) {}
    ~SocketHandle() override {
        const uint8_t op = kOpClose;
        if (fd_ >= 0) (void)request(&op, 1, writeWaitMs(1));
        if (fd_ >= 0) ::close(fd_);
    }

    void setTimeouts(uint32_t readMs, uint32_t writeConstantMs,
                     uint32_t writeMultiplierMs) override {
        readMs_ = readMs;
        writeConstantMs_ = writeConstantMs;
        writeMultiplierMs_ = writeMultiplierMs;
    }

  protected:
    uint32_t tryRead(void* buffer, size_t capacity, size_t* got) override {
        const uint8_t op = kOpRead;
        uint32_t status = request(&op, 1, readMs_);
        if (status == kStatusNoPacket) return kOk;
        if (status != kOk) return status;
        size_t n = std::min(capacity, answer_.length - 4);
        if (n) std::memcpy(buffer, answer_.data() + 4, n);
        *got = n;
        return kOk;
    }

    // Command packets go one way (the server answers none and serves them
    // before anything sent after them); bulk data waits for its answer, so
    // what follows it on the command pipe cannot overtake it.
    uint32_t sendPacket(const uint8_t* data, size_t length) override {
        const uint8_t op = kOpWrite;
        if (which() != kOneWayPipe) return request(&op, 1, writeWaitMs(length), data, length);
        return fd_ >= 0 && sendMessage(fd_, &op, 1, data, length) ? kOk : kErrDeviceUnavailable;
    }

    uint32_t control(uint32_t code, const void* in, size_t inLength, void* out, size_t outCapacity,
                     size_t* returned) override {
        if (inLength > kMaxPacket || outCapacity > kMaxPacket) return kErrBufferTooSmall;
        uint8_t head[9];
        head[0] = kOpControl;
        writeLe32(&head[1], code);
        writeLe32(&head[5], static_cast<uint32_t>(outCapacity));
        uint32_t status = request(head, sizeof head, kDefaultAnswerMs, in, inLength);
        size_t n = std::min(outCapacity, answer_.length - 4);
        if (status == kOk && n) std::memcpy(out, answer_.data() + 4, n);
        if (returned) *returned = status == kOk ? n : 0;
        return status;
    }

  private:
    uint32_t writeWaitMs(size_t length) const {
        const uint64_t ms = uint64_t{writeConstantMs_} + uint64_t{writeMultiplierMs_} * length;
        return static_cast<uint32_t>(std::min<uint64_t>(ms, kDefaultAnswerMs));
    }

    uint32_t request(const void* head, size_t headLength, uint32_t waitMs,
                     const void* body = nullptr, size_t bodyLength = 0) {
        if (fd_ < 0) return kErrDeviceUnavailable;
        // The socket keeps its time-out: it changes only when the wait does.
        const uint32_t wait = std::max(waitMs, kLeastAnswerMs);
        if (wait != receiveLimitMs_) {
            if (!setReceiveTimeout(fd_, wait)) return giveUp();
            receiveLimitMs_ = wait;
        }
        if (!sendMessage(fd_, head, headLength, body, bodyLength)) return kErrDeviceUnavailable;
        answer_.length = 0;
        if (receiveMessage(fd_, answer_, true) != Received::message || answer_.length < 4)
            return giveUp();
        return readLe32(answer_.data());
    }

    // A late answer would be taken for the next request's.
    uint32_t giveUp() {
        ::close(fd_);
        fd_ = -1;
        return kErrDeviceUnavailable;
    }

    int fd_;
    uint32_t readMs_ = kDefaultAnswerMs;
    uint32_t writeConstantMs_ = kDefaultAnswerMs;
    uint32_t writeMultiplierMs_ = 0;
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
    if (status != kOk) {
        ::close(fd);
        return status;
    }
    handle = std::make_unique<SocketHandle>(fd, which, clock);
    return kOk;
}

}  // namespace detail
}  // namespace platform::usb
