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
inline constexpr int kServerAnswerMs = static_cast<int>(kDefaultAnswerMs);

std::vector<uint8_t> makeAnswer(uint32_t status, const void* payload, size_t length);
bool sendMessage(int fd, const void* data, size_t length);
// Receives one message into buffer (resized to the message); false on end,
// error or time-out (timeoutMs < 0 waits without limit).
bool receiveMessage(int fd, std::vector<uint8_t>& buffer, int timeoutMs);
uint32_t readLe32(const uint8_t* p);
void writeLe32(uint8_t* p, uint32_t v);

}  // namespace platform::usb::detail
