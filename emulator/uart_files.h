#pragma once
// The chip's UART 0 to and from files or FIFOs (tarn-emu --uart, --uart-in).
//
// Output to a FIFO is opened read-write, so the daemon starts without waiting
// for a reader; writes then wait for one once the pipe is full, so nothing
// the chip sends is lost. Input is read without waiting: a file is followed
// as it grows, a FIFO takes one writer after another.

#include <cstdint>
#include <string>

namespace emulator {

class UartFiles {
  public:
    UartFiles() = default;
    ~UartFiles();
    UartFiles(const UartFiles&) = delete;
    UartFiles& operator=(const UartFiles&) = delete;

    // false with the reason in error.
    bool openOutput(const std::string& path, std::string& error);
    bool openInput(const std::string& path, std::string& error);
    // One character the chip sent.
    void write(uint8_t c);
    // What arrived since the last call (empty: nothing yet).
    std::string poll();

  private:
    int out_ = -1;
    int in_ = -1;
};

}  // namespace emulator
