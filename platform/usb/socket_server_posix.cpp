#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/usb/socket_internal.h"
#include "platform/usb/socket_server.h"

namespace platform::usb {

using namespace detail;

namespace {

struct Connection {
    int fd = -1;
    int which = 0;  // kDeviceHandle or a pipe
    pid_t pid = 0;
    // Command pipe: the serial of the program's latest command handled.
    // Pipe 00: the serial its messages carry.
    uint64_t serial = 0;
    // Pipe 00: a pushed reply that did not fit into the socket yet; only
    // the latest matters, as each command drops the replies before it.
    bool pushWaiting = false;
    std::vector<uint8_t> pushPacket;
    bool watchingOut = false;  // the server waits for room to send it
};

// What a ready event names: a connection by its descriptor, or these.
constexpr uint64_t kWakeEvent = uint64_t{1} << 32;
constexpr uint64_t kListenerEvent = uint64_t{2} << 32;  // + index into the listeners

struct Ready {
    int fd;
    uint32_t events;
};

bool writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text << "\n";
    return static_cast<bool>(out);
}

bool makeDirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int listenOn(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ucred peerOf(int fd) {
    ucred cred{-1, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        cred = {-1, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    return cred;
}

}  // namespace

struct SocketDeviceServer::Impl {
    std::shared_ptr<UsbDevice> device;
    std::string path;
    int listeners[1 + kPipeCount] = {-1, -1, -1, -1};  // control, pipes 00..02
    std::vector<Connection> connections;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    bool started = false;
    Message request;
    std::vector<uint8_t> packet;
    std::vector<uint8_t> controlOut;
    int epoll = -1;
    std::vector<epoll_event> events = std::vector<epoll_event>(64);
    std::vector<Ready> ready;  // kept from one round to the next
    std::vector<int> closed;
    std::vector<pid_t> commanded;  // programs whose command a round served

    std::string socketPath(int which) const {
        return path + "/" + (which == kDeviceHandle ? kControlSocket : kPipeSocket[which]);
    }

    void accept(int which) {
        // Non-blocking: a program that stops reading its answers loses its
        // handle instead of stalling the device for everyone.
        int fd = ::accept4(listeners[which + 1], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred peer = peerOf(fd);
        pid_t pid = peer.pid;
        // Only programs of this user; the private folder should already
        // keep others out.
        if (peer.uid != ::geteuid()) {
            (void)sendAnswer(fd, kErrFolderNotPrivate);
            ::close(fd);
            return;
        }
        // One program holds each of the four handles at most once.
        for (const auto& c : connections) {
            if (c.which == which && c.pid == pid) {
                (void)sendAnswer(fd, kErrAlreadyOpen);
                ::close(fd);
                return;
            }
        }
        Connection c;
        c.fd = fd;
        c.which = which;
        c.pid = pid;
        // A pipe 00 opened after some commands starts at the latest of them.
        if (which == kReadPipe)
            if (const Connection* commands = find(kOneWayPipe, pid)) c.serial = commands->serial;
        uint8_t greeting[1 + kSerialBytes];
        greeting[0] = pushes() ? kGreetPushes : 0;
        writeLe64(greeting + 1, c.serial);
        if (!sendAnswer(fd, kOk, greeting, sizeof greeting)) {
            ::close(fd);
            return;
        }
        if (!watch(EPOLL_CTL_ADD, fd, fd, EPOLLIN)) {
            ::close(fd);
            return;
        }
        connections.push_back(std::move(c));
    }

    bool watch(int op, int fd, uint64_t tag, uint32_t events) {
        epoll_event e{};
        e.events = events;
        e.data.u64 = tag;
        return ::epoll_ctl(epoll, op, fd, &e) == 0;
    }

    Connection* byFd(int fd) {
        for (auto& c : connections)
            if (c.fd == fd) return &c;
        return nullptr;
    }

    bool pushes() const { return device->answersEachCommandAtOnce(); }

    Connection* find(int which, pid_t pid) {
        for (auto& c : connections)
            if (c.which == which && c.pid == pid) return &c;
        return nullptr;
    }

    // An answer; on pipe 00 the program's serial comes after the status.
    static bool answer(const Connection& c, uint32_t status, const uint8_t* payload = nullptr,
                       size_t length = 0) {
        if (c.which != kReadPipe) return sendAnswer(c.fd, status, payload, length);
        uint8_t head[kReadAnswerHead];
        writeLe32(head, status);
        writeLe64(head + kAnswerHead, c.serial);
        return sendMessage(c.fd, head, sizeof head, payload, length);
    }

    // Sends the reply to the program's latest command to its pipe 00. A
    // full socket keeps it for later.
    void pushReply(const Connection& commands, std::vector<int>& closed) {
        Connection* in = find(kReadPipe, commands.pid);
        if (!in) return;  // the reply waits in the device for a read
        in->serial = commands.serial;
        in->pushWaiting = true;
        if (!device->nextPacket(kReadPipe, in->pushPacket)) in->pushPacket.clear();
        if (!sendWaitingPush(*in)) closed.push_back(in->fd);
    }

    // False when the program has gone or stopped reading for good.
    bool sendWaitingPush(Connection& c) {
        if (!c.pushWaiting) return true;
        uint8_t head[kReadAnswerHead];
        writeLe32(head, kStatusPushed);
        writeLe64(head + kAnswerHead, c.serial);
        switch (sendMessageNow(c.fd, head, sizeof head, c.pushPacket.data(), c.pushPacket.size())) {
            case Sent::all:
                c.pushWaiting = false;
                return !c.watchingOut || watchOut(c, false);
            case Sent::later:
                return c.watchingOut || watchOut(c, true);
            case Sent::failed:
                break;
        }
        return false;
    }

    bool watchOut(Connection& c, bool on) {
        c.watchingOut = on;
        return watch(EPOLL_CTL_MOD, c.fd, static_cast<uint64_t>(c.fd),
                     on ? EPOLLIN | EPOLLOUT : EPOLLIN);
    }

    // Serves one request, if one is waiting.
    Received serve(Connection& c) {
        Received got = receiveMessage(c.fd, request, false);
        if (got != Received::message) return got;
        const uint8_t* body = request.data() + 1;
        const size_t bodyLength = request.length - 1;
        const uint8_t op = request.data()[0];
        bool sent = false;
        if (op == kOpClose) {
            (void)answer(c, kOk);
            return Received::closed;
        }
        if (op == kOpRead && c.which == kReadPipe) {
            sent = device->nextPacket(kReadPipe, packet)
                       ? answer(c, kOk, packet.data(), packet.size())
                       : answer(c, kStatusNoPacket);
        } else if (op == kOpWrite && c.which == kOneWayPipe) {
            // Command packets are not answered: a round trip per packet would
            // halve the exchange rate. A device that refuses one loses the
            // pipe, so the program's next write fails.
            if (bodyLength >= kSerialBytes) c.serial = readLe64(body);
            if (bodyLength >= kSerialBytes &&
                device->packetWritten(c.which, body + kSerialBytes, bodyLength - kSerialBytes))
                return Received::message;
            // Shut at once, before anything sent later is answered.
            ::shutdown(c.fd, SHUT_RDWR);
            return Received::closed;
        } else if (op == kOpWrite && c.which != kDeviceHandle && c.which != kReadPipe) {
            bool ok = device->packetWritten(c.which, body, bodyLength);
            sent = sendAnswer(c.fd, ok ? kOk : kErrWriteFailed);
        } else if (op == kOpControl && c.which == kDeviceHandle && request.length >= 9) {
            uint32_t code = readLe32(body);
            size_t outCapacity = readLe32(body + 4);
            if (outCapacity > kMaxPacket) outCapacity = kMaxPacket;
            controlOut.assign(outCapacity, 0);
            size_t returned = 0;
            uint32_t count = static_cast<uint32_t>(connections.size()) + device->foreignHandles();
            uint32_t status = serveIoctl(*device, count, code, body + 8, bodyLength - 8,
                                         controlOut.data(), outCapacity, &returned);
            sent = sendAnswer(c.fd, status, controlOut.data(), status == kOk ? returned : 0);
        } else {
            sent = answer(c, kErrWrongDirection);
        }
        return sent ? Received::message : Received::closed;
    }

    void closeAll() {
        for (auto& c : connections) ::close(c.fd);
        connections.clear();
        for (int& fd : listeners) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        if (epoll >= 0) ::close(epoll);
        epoll = -1;
    }
};

SocketDeviceServer::SocketDeviceServer(std::shared_ptr<UsbDevice> device, std::string folder)
    : impl_(std::make_unique<Impl>()) {
    impl_->device = std::move(device);
    impl_->path = !folder.empty() && folder[0] == '/' ? folder : socketDirectory() + "/" + folder;
    if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) impl_->wake[0] = impl_->wake[1] = -1;
}

SocketDeviceServer::~SocketDeviceServer() {
    impl_->closeAll();
    if (impl_->started) {
        for (int which = kDeviceHandle; which < kPipeCount; ++which)
            ::unlink(impl_->socketPath(which).c_str());
        for (const char* file : {kDescriptionFile, kFriendlyNameFile, kServerPidFile})
            ::unlink((impl_->path + "/" + file).c_str());
        ::rmdir(impl_->path.c_str());
    }
    for (int fd : impl_->wake)
        if (fd >= 0) ::close(fd);
}

uint32_t SocketDeviceServer::start() {
    Impl& s = *impl_;
    if (s.started) return kOk;
    if (!s.device) return kErrInvalidParameter;
    if (s.socketPath(0).size() >= sizeof(sockaddr_un::sun_path)) return kErrBadPath;
    if (!makeDirs(s.path)) return kErrBadPath;
    size_t slash = s.path.find_last_of('/');
    for (const std::string& folder : {s.path.substr(0, slash == 0 ? 1 : slash), s.path})
        if (!folderTrustProblem(folder).empty()) return kErrFolderNotPrivate;
    if (socketFolderProblem(s.path).empty()) return kErrAlreadyOpen;  // a live server has it
    if (!writeTextFile(s.path + "/" + kDescriptionFile, s.device->description()))
        return kErrBadPath;
    std::string friendly = s.path + "/" + kFriendlyNameFile;
    if (auto name = s.device->friendlyName())
        (void)writeTextFile(friendly, *name);
    else
        ::unlink(friendly.c_str());
    s.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (s.epoll < 0 ||
        (s.wake[0] >= 0 && !s.watch(EPOLL_CTL_ADD, s.wake[0], kWakeEvent, EPOLLIN))) {
        s.closeAll();
        return kErrNoMemory;
    }
    for (int which = kDeviceHandle; which < kPipeCount; ++which) {
        const size_t at = static_cast<size_t>(which + 1);
        s.listeners[at] = listenOn(s.socketPath(which));
        if (s.listeners[at] < 0 ||
            !s.watch(EPOLL_CTL_ADD, s.listeners[at], kListenerEvent + at, EPOLLIN)) {
            s.closeAll();
            return kErrBadPath;
        }
    }
    // Written last: a folder counts as served once its pid file names us.
    if (!writeTextFile(s.path + "/" + kServerPidFile, std::to_string(::getpid()))) {
        s.closeAll();
        return kErrBadPath;
    }
    s.started = true;
    return kOk;
}

void SocketDeviceServer::pollOnce(int timeoutMs) {
    Impl& s = *impl_;
    if (!s.started) return;
    const int n =
        ::epoll_wait(s.epoll, s.events.data(), static_cast<int>(s.events.size()), timeoutMs);
    if (n <= 0) return;
    std::vector<Ready>& ready = s.ready;
    ready.clear();
    bool accepts[1 + kPipeCount] = {};
    for (int k = 0; k < n; ++k) {
        const epoll_event& e = s.events[static_cast<size_t>(k)];
        if (e.data.u64 == kWakeEvent) {
            char drain[16];
            while (::read(s.wake[0], drain, sizeof drain) > 0) {
            }
        } else if (e.data.u64 >= kListenerEvent) {
            accepts[e.data.u64 - kListenerEvent] = true;
        } else {
            ready.push_back({static_cast<int>(e.data.u64), e.events});
        }
    }
    // Hang-ups first: a program that has gone must not count in an open
    // count served in the same round, nor block its own reopening.
    std::vector<int>& closed = s.closed;
    closed.clear();
    for (const Ready& r : ready)
        if (r.events & (EPOLLHUP | EPOLLERR)) closed.push_back(r.fd);
    // The unanswered command pipe first, one command a round: whatever else
    // its program sent waits for a round that finds no command, so it finds
    // every command sent before it done (epoll reports it again at once).
    std::vector<pid_t>& commanded = s.commanded;
    commanded.clear();
    for (bool commandPipe : {true, false}) {
        for (const Ready& r : ready) {
            if (!(r.events & EPOLLIN) || (r.events & (EPOLLHUP | EPOLLERR))) continue;
            Connection* c = s.byFd(r.fd);
            if (!c || (c->which == kOneWayPipe) != commandPipe) continue;
            if (!commandPipe &&
                std::find(commanded.begin(), commanded.end(), c->pid) != commanded.end())
                continue;
            const uint64_t serial = c->serial;
            const Received got = s.serve(*c);
            if (got == Received::closed) closed.push_back(r.fd);
            if (commandPipe && got != Received::nothing) commanded.push_back(c->pid);
            // A refused command is answered too (with nothing), so that its
            // program does not wait for a reply.
            if (commandPipe && c->serial != serial && s.pushes()) s.pushReply(*c, closed);
        }
    }
    for (const Ready& r : ready) {
        Connection* c = s.byFd(r.fd);
        if ((r.events & EPOLLOUT) && c && !s.sendWaitingPush(*c)) closed.push_back(r.fd);
    }
    for (int fd : closed) {
        for (auto it = s.connections.begin(); it != s.connections.end(); ++it) {
            if (it->fd == fd) {
                ::epoll_ctl(s.epoll, EPOLL_CTL_DEL, fd, nullptr);
                ::close(fd);
                s.connections.erase(it);
                break;
            }
        }
    }
    for (int which = kDeviceHandle; which < kPipeCount; ++which)
        if (accepts[which + 1]) s.accept(which);
}

void SocketDeviceServer::run() {
    while (!impl_->stopping.load()) pollOnce(100);
    impl_->stopping.store(false);
}

void SocketDeviceServer::stop() {
    impl_->stopping.store(true);
    if (impl_->wake[1] >= 0) {
        char byte = 1;
        ssize_t n = ::write(impl_->wake[1], &byte, 1);
        (void)n;
    }
}

const std::string& SocketDeviceServer::path() const {
    return impl_->path;
}

uint32_t SocketDeviceServer::openConnections() const {
    return static_cast<uint32_t>(impl_->connections.size());
}

}  // namespace platform::usb
