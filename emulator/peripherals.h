#pragma once
// The chip's peripherals: the TLV51 peripheral library, loaded through
// AgsiEntry into the process's simulator host exactly as tlvsim loads it. The
// host's core then is the chip's core, so timers, UART 0 and the interrupt
// system behave under the debugger as they do in the simulator.
//
// The host functions carry no context, so one chip of a process at a time
// has peripherals; a second one is refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cpu51/core.h"
#include "simhost/plugin.h"

namespace emulator {

class Peripherals {
  public:
    // nullptr with the reason in error.
    static std::unique_ptr<Peripherals> attach(const std::string& library, uint32_t oscillator,
                                               std::string& error);
    // Forgets the library and everything it defined; the next chip may attach.
    ~Peripherals();
    Peripherals(const Peripherals&) = delete;
    Peripherals& operator=(const Peripherals&) = delete;

    cpu51::Cpu& cpu();
    // What the host does after each instruction: the library's instruction
    // hook and its timers. false: a reset the library asked for is due.
    cpu51::ExecutionObserver& observer();
    bool resetPending() const;
    // Core reset, then the library's chip reset.
    void reset();
    // A debug-side SFR write: stored, then the library's write watches run,
    // as for a program's write.
    void writeSfr(uint8_t address, uint8_t value);
    // Queues characters for UART 0 (the S0IN register); false without it.
    bool serialInput(const std::string& bytes);
    // Called with each character UART 0 sends (the S0OUT register).
    void setSerialOutput(std::function<void(uint8_t)> output);

  private:
    Peripherals() = default;
    tlvsim::Plugin plugin_;
};

}  // namespace emulator
