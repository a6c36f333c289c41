#pragma once
// A stand-in for a USBIO device made of named pipes: "\\.\pipe\<name>" for
// the device and "<that>\PIPE00".."\PIPE02" for its pipes, so the Windows
// backend's file handles, overlapped reads and writes run for real.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usbtest {

class NamedPipeDevice {
  public:
    NamedPipeDevice();
    ~NamedPipeDevice();
    NamedPipeDevice(const NamedPipeDevice&) = delete;
    NamedPipeDevice& operator=(const NamedPipeDevice&) = delete;

    // The device path; empty when the pipes could not be made.
    const std::string& path() const;

    // After the client opened a handle: takes its connection (0..2 a pipe,
    // -1 the device).
    bool accept(int which);

    // Puts one packet into pipe 00 for the client to read.
    bool send(const std::vector<uint8_t>& packet);

    // Takes what the client wrote to pipe 01 or 02 (waits for it).
    bool receive(int pipe, std::vector<uint8_t>& packet);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace usbtest
