// The least a program needs around the bare core to run from a command line:
// a serial port whose transmitter finishes at once, a receive queue, and
// (on request) the classic timers 0 and 1; the 8052 interrupt sources.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cpu51/core.h"

namespace cpu51 {

class BareBoard : private ExecutionObserver {
  public:
    using Output = std::function<void(uint8_t)>;

    BareBoard(Cpu& cpu, Output output);
    ~BareBoard() override;
    BareBoard(const BareBoard&) = delete;
    BareBoard& operator=(const BareBoard&) = delete;

    // Bytes the serial port receives, one at a time once the receiver is on
    // (REN), the previous byte has been read and RI is clear.
    void setInput(std::string bytes);
    // Timers 0 and 1 count machine cycles; installs an instruction observer.
    void enableTimers();

  private:
    bool onInstruction(Cpu& cpu, const InstructionEvent& event) override;
    void deliverIfReady();
    void tickTimers(unsigned cycles);

    Cpu& cpu_;
    Output output_;
    std::string input_;
    size_t nextInput_ = 0;
    uint8_t received_ = 0;
    bool consumed_ = true;
};

}  // namespace cpu51
