#pragma once
// The probe link: three bulk pipes to the TARN probe and the one command /
// reply exchange every target access goes through.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/usb/usb.h"

namespace telvora {

// Answers of exchange.
enum : int { EXCHANGE_OK = 0, EXCHANGE_IP_LOST = 1, EXCHANGE_LINK_LOST = -1 };

constexpr uint8_t NO_IP_ANSWER = 0xAA;
constexpr uint32_t REPLY_BUFFER_SIZE = 4096;
constexpr uint32_t COMMAND_MAX = 64;

using ProbeDeviceList = platform::usb::DeviceList;

// One instance for the process. The link counts as open while pipe 1 is.
class CUsbIo {
  public:
    CUsbIo();
    ~CUsbIo();
    CUsbIo(const CUsbIo&) = delete;
    CUsbIo& operator=(const CUsbIo&) = delete;

    // 0 or a Windows-style error code (platform::usb::kErr*). Without a list
    // the path is the numbered device path.
    uint32_t open(int index, const ProbeDeviceList* list,
                  const platform::usb::Guid* interfaceClass);
    void close();
    bool isOpen() const;

    bool writePipe1(const uint8_t* bytes, uint32_t length);
    bool writePipe2(const uint8_t* bytes, uint32_t length);
    uint32_t readPipe0(uint8_t* buffer, uint32_t capacity);
    // True when the I/O control succeeds; value receives the open count.
    bool openCount(uint32_t* value);

  private:
    std::unique_ptr<platform::usb::Handle> device_;
    std::unique_ptr<platform::usb::Handle> pipe0_;  // replies, read
    std::unique_ptr<platform::usb::Handle> pipe1_;  // commands, written
    std::unique_ptr<platform::usb::Handle> pipe2_;  // bulk data, written
    std::string devicePath_;                        // text of the detail record
};

CUsbIo& usbIo();

// Process-wide link state. linkBusy and ipLostShown are touched by a second
// host thread (a stop request during a run), hence atomic.
struct LinkState {
    std::atomic<bool> linkBusy{true};  // set at load, cleared by a good connect
    std::atomic<bool> ipLostShown{false};
};
LinkState& linkState();
void resetLinkState();  // back to the state at load (tests)

// Probe discovery.
int findProbe(const ProbeDeviceList* list);  // interface index, or -1
bool openProbe();                            // first step of connectProbe

// Raw pipe access.
bool writeCommand(const uint8_t* bytes, uint32_t length);
bool writeBulk(const uint8_t* bytes, uint32_t length);
uint32_t readReply(uint8_t* buffer, uint32_t capacity);

// Waits while linkBusy and takes it; false when the link is closed or lost.
bool acquireLink();
void releaseLink();

// Command and reply with loss handling: EXCHANGE_OK, EXCHANGE_IP_LOST or
// EXCHANGE_LINK_LOST. received (optional) gets the reply's byte count.
[[nodiscard]] int exchange(const uint8_t* command, uint32_t length, uint8_t* reply,
                           uint32_t capacity, uint32_t* received = nullptr);
// exchange from its reply step on, for callers that hold linkBusy and wrote
// their own command (streams).
[[nodiscard]] int collectReply(uint8_t* reply, uint32_t capacity, uint32_t* received = nullptr);

// Waits while linkBusy, then writes to pipe 1; no reply is read.
bool sendCommand(const uint8_t* command, uint32_t length);
// Only while open: write and wait up to scaledTimeout(5000) ms without loss
// handling. Returns the reply's byte count (0 when nothing came).
uint32_t sendAndWait(const uint8_t* command, uint32_t length, uint8_t* reply = nullptr,
                     uint32_t capacity = 0);
// Reads pipe 0 until data or time-out; timedOut also for a lone 0xAA.
uint32_t waitReply(uint32_t timeoutMs, uint8_t* buffer, uint32_t capacity, bool* timedOut,
                   bool honourLost);
uint32_t scaledTimeout(uint32_t ms);

// Closes the link when open and sets linkBusy.
void close();

}  // namespace telvora
