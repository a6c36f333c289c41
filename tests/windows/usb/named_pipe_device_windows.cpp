/*
 * Creates four message-mode named pipes under one name: the bare name is the device and the three
 * suffixed names are its pipes. The test side serves them with blocking calls. The constructor
 * either makes all four or leaves path empty. Once the client has opened a path, accept must be
 * called for it, and after that send and receive move whole messages.
 */
#include "tests/windows/usb/named_pipe_device.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>

namespace usbtest {

struct NamedPipeDevice::Impl {
    std::string path;
    HANDLE pipes[4] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                       INVALID_HANDLE_VALUE};  // device, pipe 00..02

    // Shifts the index by one, so which -1 (the device) lands on slot 0 and pipes 0..2 land on
    // slots 1..3.
    HANDLE& at(int which) { return pipes[which + 1]; }
};

namespace {

const char* const kSuffix[4] = {"", "\\PIPE00", "\\PIPE01", "\\PIPE02"};

}  // namespace

NamedPipeDevice::NamedPipeDevice() : impl_(std::make_unique<Impl>()) {
    // The process id and a counter shared by all instances keep the names of two devices apart,
    // both within a process and across processes.
    static std::atomic<int> serial{0};
    std::string path = "\\\\.\\pipe\\tlv-usb-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(serial++);
    for (int i = 0; i < 4; ++i) {
        impl_->pipes[i] = CreateNamedPipeA((path + kSuffix[i]).c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                           65536, 65536, 0, nullptr);
        // On a failure the path stays empty, which is how callers detect it; any handles already
        // made are closed by the destructor.
        if (impl_->pipes[i] == INVALID_HANDLE_VALUE) return;
    }
    impl_->path = path;
}

NamedPipeDevice::~NamedPipeDevice() {
    for (HANDLE h : impl_->pipes)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

const std::string& NamedPipeDevice::path() const {
    return impl_->path;
}

bool NamedPipeDevice::accept(int which) {
    // ERROR_PIPE_CONNECTED means the client connected between creation and this call, which still
    // counts as success.
    return ConnectNamedPipe(impl_->at(which), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
}

bool NamedPipeDevice::send(const std::vector<uint8_t>& packet) {
    DWORD n = 0;
    return WriteFile(impl_->at(0), packet.data(), static_cast<DWORD>(packet.size()), &n, nullptr) &&
           n == packet.size();
}

bool NamedPipeDevice::receive(int pipe, std::vector<uint8_t>& packet) {
    // In message mode one read gives one message, so the buffer is sized to the pipes' 65536-byte
    // buffers and then cut to the byte count.
    packet.resize(65536);
    DWORD n = 0;
    if (!ReadFile(impl_->at(pipe), packet.data(), static_cast<DWORD>(packet.size()), &n, nullptr))
        return false;
    packet.resize(n);
    return true;
}

}  // namespace usbtest
