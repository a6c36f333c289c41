#pragma once
// Shared between the socket device client and server (POSIX only).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/usb_internal.h"

namespace platform::usb::detail {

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
// greets each new connection with an answer: kOk or why it refuses; a kOk
// greeting carries [flags, 1 byte][serial, 8 bytes] (see below).
inline constexpr uint8_t kOpRead = 'R';     // payload: none; answer payload: the packet
inline constexpr uint8_t kOpWrite = 'W';    // payload: the packet
inline constexpr uint8_t kOpControl = 'C';  // payload: code(4) outCapacity(4) input
// Payload: none. The handle is closed once answered, so the server's count
// is right the moment close returns (a hang-up may reach it later).
inline constexpr uint8_t kOpClose = 'X';
// Writes on this pipe (commands) are not answered by the socket server.
// Their payload starts with the command's serial (8 bytes), which grows
// with every command a program sends to any device.
inline constexpr int kOneWayPipe = 1;
inline constexpr size_t kSerialBytes = 8;
inline constexpr uint32_t kStatusNoPacket = 1;  // read answer: nothing waiting
// Every message to pipe 00 carries, after its status, the serial of the
// program's latest command the server had handled when it sent it.
// With the greeting flag kGreetPushes the server also sends each command's
// reply, unasked, once the command is handled: status kStatusPushed, the
// command's serial, and the reply (empty when there was none). A program
// then asks with kOpRead only once every command of its own is answered.
inline constexpr uint32_t kStatusPushed = 2;
inline constexpr uint8_t kGreetPushes = 0x01;
inline constexpr size_t kAnswerHead = 4;
inline constexpr size_t kReadAnswerHead = kAnswerHead + kSerialBytes;
inline constexpr size_t kGreeting = kAnswerHead + 1 + kSerialBytes;

// How long a client waits for the server's answer before it counts the
// device as gone. Real time: this is the server's turn-around, not a device
// time-out.
inline constexpr int kServerAnswerMs = static_cast<int>(kDefaultAnswerMs);

// One received message. The buffer keeps its full size from one message to
// the next, so a receive neither allocates nor clears memory.
struct Message {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMaxPacket + 16);
    size_t length = 0;
    const uint8_t* data() const { return bytes.data(); }
};

enum class Received { message, nothing, closed };

// Sends head and body as one message, without copying them together.
// later: a non-blocking socket had no room for it.
enum class Sent { all, later, failed };
Sent sendMessageNow(int fd, const void* head, size_t headLength, const void* body = nullptr,
                    size_t bodyLength = 0);
bool sendMessage(int fd, const void* head, size_t headLength, const void* body = nullptr,
                 size_t bodyLength = 0);
// An answer: the status, then the payload.
bool sendAnswer(int fd, uint32_t status, const void* payload = nullptr, size_t length = 0);
// Receives one message. wait: block, as long as the socket's receive
// time-out allows (setReceiveTimeout); else take only what is there.
// nothing: no message within that. An oversized message counts as closed:
// it is refused instead of taken cut short.
Received receiveMessage(int fd, Message& message, bool wait);
// The receive time-out of a socket, in milliseconds (at least 1).
bool setReceiveTimeout(int fd, uint32_t ms);
uint32_t readLe32(const uint8_t* p);
void writeLe32(uint8_t* p, uint32_t v);
uint64_t readLe64(const uint8_t* p);
void writeLe64(uint8_t* p, uint64_t v);

}  // namespace platform::usb::detail
