#pragma once
// Shared between the USB backends; not for callers outside platform/usb.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/device.h"
#include "platform/usb/usb.h"

namespace platform::usb::detail {

// What a device list knows of one interface index.
struct Entry {
    std::string path;
    std::string description;
    std::optional<std::string> friendlyName;
    uint32_t enumerationStatus = kOk;
    uint32_t detailStatus = kOk;
};

// Which handle of a device: the device itself or one of its pipes.
inline constexpr int kDeviceHandle = -1;

// Splits "<device path>\PIPE0n" (suffix case-insensitive) into path and pipe;
// a path without suffix gives kDeviceHandle.
void splitPipe(const std::string& path, std::string& devicePath, int& which);

// A handle whose read, write and ioControl checks and waits are common to
// both backends; a backend supplies the transfers.
class PacketHandle : public Handle {
  public:
    PacketHandle(int which, Clock* clock) : which_(which), clock_(clock) {}

    uint32_t write(const void* data, size_t length, size_t* written) final;
    uint32_t read(void* buffer, size_t capacity, size_t* got) final;
    uint32_t ioControl(uint32_t code, const void* in, size_t inLength, void* out,
                       size_t outCapacity, size_t* returned) final;

  protected:
    // One packet if one is waiting, without waiting; *got = 0 otherwise.
    virtual uint32_t tryRead(void* buffer, size_t capacity, size_t* got) = 0;
    virtual uint32_t sendPacket(const uint8_t* data, size_t length) = 0;
    virtual uint32_t control(uint32_t code, const void* in, size_t inLength, void* out,
                             size_t outCapacity, size_t* returned) = 0;
    int which() const { return which_; }

  private:
    int which_;
    Clock* clock_;
};

// The device side of an I/O control, the same for both backends.
uint32_t serveIoctl(UsbDevice& device, uint32_t openCount, uint32_t code, const void* in,
                    size_t inLength, void* out, size_t outCapacity, size_t* returned);

// In-process devices, in plug order.
void listInProcess(std::vector<Entry>& entries);
bool socketDevicesListed();
bool serviceAvailable();
bool isInProcessPath(const std::string& devicePath);
uint32_t openInProcess(const std::string& devicePath, int which, Clock* clock,
                       std::unique_ptr<Handle>& handle);

// Socket device folders, sorted by name.
void listSocketDevices(std::vector<Entry>& entries, std::vector<std::string>& skipped);
uint32_t openSocket(const std::string& devicePath, int which, Clock* clock,
                    std::unique_ptr<Handle>& handle);

// Empty when the folder belongs to this user and only this user may write
// to it; else why it is not trusted.
std::string folderTrustProblem(const std::string& folder);

// Why a device folder cannot be used, or empty when it can.
std::string socketFolderProblem(const std::string& folder);

// Socket names inside a device folder.
inline constexpr const char* kControlSocket = "control";
inline constexpr const char* kPipeSocket[kPipeCount] = {"pipe00", "pipe01", "pipe02"};
inline constexpr const char* kDescriptionFile = "description";
inline constexpr const char* kFriendlyNameFile = "friendly-name";
inline constexpr const char* kServerPidFile = "server.pid";

// Wire format on every socket: a request is one message [op][payload]; the
// answer is one message [status, 4 bytes little-endian][payload]. The server
// greets each new connection with an answer: kOk or why it refuses.
inline constexpr uint8_t kOpRead = 'R';     // payload: none; answer payload: the packet
inline constexpr uint8_t kOpWrite = 'W';    // payload: the packet
inline constexpr uint8_t kOpControl = 'C';  // payload: code(4) outCapacity(4) input
// Payload: none. The handle is closed once answered, so the server's count
// is right the moment close returns (a hang-up may reach it later).
inline constexpr uint8_t kOpClose = 'X';
// Writes on this pipe (commands) are not answered by the socket server.
inline constexpr int kOneWayPipe = 1;
inline constexpr uint32_t kStatusNoPacket = 1;  // read answer: nothing waiting

// How long a client waits for the server's answer before it counts the
// device as gone. Real time: this is the server's turn-around, not a device
// time-out.
inline constexpr int kServerAnswerMs = 5000;

std::vector<uint8_t> makeAnswer(uint32_t status, const void* payload, size_t length);
bool sendMessage(int fd, const void* data, size_t length);
// Receives one message into buffer (resized to the message); false on end,
// error or time-out (timeoutMs < 0 waits without limit).
bool receiveMessage(int fd, std::vector<uint8_t>& buffer, int timeoutMs);
uint32_t readLe32(const uint8_t* p);
void writeLe32(uint8_t* p, uint32_t v);

}  // namespace platform::usb::detail
