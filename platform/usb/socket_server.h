#pragma once
// Serves an in-process device to other processes through a device folder
// under socketDirectory(): a "description" file, an optional "friendly-name"
// file, and Unix SEQPACKET sockets "control" (the device handle) and
// "pipe00".."pipe02". Every live connection counts as one open handle, so
// the open count is real across processes.
//
// How a daemon uses it:
//   platform::usb::SocketDeviceServer server(probe, "tarn0");
//   if (uint32_t rc = server.start(); rc != kOk) ... errorText(rc)
//   server.run();                  // until another thread or a signal calls stop()
// or, from its own loop: while (...) server.pollOnce(10);

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/usb/device.h"

namespace platform::usb {

// The folder where socket devices live: $TLV_USB_DIR, else /tmp/tlv-usb-<uid>.
// Its devices are used only while it belongs to this user and no one else
// may write to it, so another user cannot plant a device.
std::string socketDirectory();

class SocketDeviceServer {
  public:
    // folder: a name under socketDirectory(), or an absolute path.
    SocketDeviceServer(std::shared_ptr<UsbDevice> device, std::string folder);
    ~SocketDeviceServer();  // closes every connection and removes the folder
    SocketDeviceServer(const SocketDeviceServer&) = delete;
    SocketDeviceServer& operator=(const SocketDeviceServer&) = delete;

    // Creates the folder and its sockets. A folder already served by a live
    // server is refused (kErrAlreadyOpen); a stale one is replaced.
    [[nodiscard]] uint32_t start();

    // Serves whatever is pending, waiting up to timeoutMs for something.
    void pollOnce(int timeoutMs);

    // pollOnce until stop(). stop() may be called from any thread or from a
    // signal handler.
    void run();
    void stop();

    const std::string& path() const;
    uint32_t openConnections() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::usb
