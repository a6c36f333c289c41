// The system's devices on POSIX: device folders under socketDirectory(),
// each served by another process (tarn-emu), and handles that talk to the
// folder's server.

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

std::vector<uint8_t> makeAnswer(uint32_t status, const void* payload, size_t length) {
    std::vector<uint8_t> m(4 + length);
    writeLe32(m.data(), status);
    if (length) std::memcpy(m.data() + 4, payload, length);
    return m;
}

bool sendMessage(int fd, const void* data, size_t length) {
    for (;;) {
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n) == length;
        if (errno != EINTR) return false;
    }
}

bool receiveMessage(int fd, std::vector<uint8_t>& buffer, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc > 0) break;
        if (rc == 0 || errno != EINTR) return false;
    }
    buffer.resize(kMaxPacket + 16);
    for (;;) {
        // MSG_TRUNC gives the whole length, so an oversized message is
        // refused instead of taken cut short.
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n > static_cast<ssize_t>(buffer.size())) return false;
        if (n > 0) {
            buffer.resize(static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || errno != EINTR) return false;
    }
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
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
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
        size_t n = std::min(capacity, answer_.size() - 4);
        if (n) std::memcpy(buffer, answer_.data() + 4, n);
        *got = n;
        return kOk;
    }

    // Command packets go one way (the server answers none and serves them
    // before anything sent after them); bulk data waits for its answer, so
    // what follows it on the command pipe cannot overtake it.
    uint32_t sendPacket(const uint8_t* data, size_t length) override {
        message_.assign(1, kOpWrite);
        message_.insert(message_.end(), data, data + length);
        if (which() != kOneWayPipe)
            return request(message_.data(), message_.size(), writeWaitMs(length));
        return fd_ >= 0 && sendMessage(fd_, message_.data(), message_.size())
                   ? kOk
                   : kErrDeviceUnavailable;
    }

    uint32_t control(uint32_t code, const void* in, size_t inLength, void* out, size_t outCapacity,
                     size_t* returned) override {
        if (inLength > kMaxPacket || outCapacity > kMaxPacket) return kErrBufferTooSmall;
        message_.assign(9, 0);
        message_[0] = kOpControl;
        writeLe32(&message_[1], code);
        writeLe32(&message_[5], static_cast<uint32_t>(outCapacity));
        const uint8_t* bytes = static_cast<const uint8_t*>(in);
        if (inLength) message_.insert(message_.end(), bytes, bytes + inLength);
        uint32_t status = request(message_.data(), message_.size(), kDefaultAnswerMs);
        size_t n = std::min(outCapacity, answer_.size() - 4);
        if (status == kOk && n) std::memcpy(out, answer_.data() + 4, n);
        if (returned) *returned = status == kOk ? n : 0;
        return status;
    }

  private:
    uint32_t writeWaitMs(size_t length) const {
        const uint64_t ms = uint64_t{writeConstantMs_} + uint64_t{writeMultiplierMs_} * length;
        return static_cast<uint32_t>(std::min<uint64_t>(ms, kDefaultAnswerMs));
    }

    uint32_t request(const void* data, size_t length, uint32_t waitMs) {
        if (fd_ < 0 || !sendMessage(fd_, data, length)) return kErrDeviceUnavailable;
        const int wait = static_cast<int>(std::max(waitMs, kLeastAnswerMs));
        if (!receiveMessage(fd_, answer_, wait) || answer_.size() < 4) {
            // A late answer would be taken for the next request's.
            ::close(fd_);
            fd_ = -1;
            return kErrDeviceUnavailable;
        }
        return readLe32(answer_.data());
    }

    int fd_;
    uint32_t readMs_ = kDefaultAnswerMs;
    uint32_t writeConstantMs_ = kDefaultAnswerMs;
    uint32_t writeMultiplierMs_ = 0;
    std::vector<uint8_t> message_;
    std::vector<uint8_t> answer_;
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
    std::vector<uint8_t> greeting;
    if (!receiveMessage(fd, greeting, kServerAnswerMs) || greeting.size() < 4) {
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
