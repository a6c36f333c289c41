#pragma once
// The chip behind the debug IP: a cpu51 core, code flash with its controller
// and optional code RAM, internal and external RAM, the IP's comparators and
// its trace unit. All access from the probe side goes through here.
//
// With the peripheral library (config.peripheralLibrary) the core is the
// simulator host's and the library's timers, UART 0 and interrupts run
// behind the IP; without it the core has the 8052 interrupt sources and no
// units.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cpu51/core.h"
#include "emulator/comparators.h"
#include "emulator/flash_controller.h"
#include "emulator/peripherals.h"
#include "emulator/probe_config.h"
#include "emulator/trace_unit.h"

namespace emulator {

class Chip : private cpu51::ExecutionObserver {
  public:
    explicit Chip(const ProbeConfig& config);
    ~Chip() override;

    // Loads an Intel HEX file into code memory (past the controller).
    // false and a message on a bad file.
    bool loadHex(const std::string& path, std::string& error);
    void loadCode(uint32_t physical, const uint8_t* data, size_t n);

    void reset();

    // Debug-side memory access. Code addresses are as the host sends them
    // (16 or 24 bits, the bank window follows BANK_SWITCH).
    uint8_t readCode(uint32_t address) const;
    void writeCode(uint32_t address, uint8_t value);
    uint8_t readIdata(uint8_t address) const { return cpu_->iram(address); }
    void writeIdata(uint8_t address, uint8_t value) { cpu_->setIram(address, value); }
    uint8_t readSfr(uint8_t address) const { return cpu_->sfr(address); }
    void writeSfr(uint8_t address, uint8_t value);
    uint8_t readXdata(uint32_t address) const;
    void writeXdata(uint32_t address, uint8_t value);

    uint32_t pc() const { return cpu_->pc(); }
    void setPc(uint32_t pc) { cpu_->setPc(pc); }
    bool mode24() const { return cpu_->wide(); }

    // Run control. step answers STATE_BREAKPOINT when the new PC sits on an
    // enabled program comparator, else STATE_STOPPED.
    bool running() const { return running_; }
    bool stoppedOnBreakpoint() const { return breakpointStop_; }
    void run();
    void stop();
    uint8_t step();
    // Runs up to n instructions while running; stops on a comparator match.
    void execute(uint64_t n);

    ComparatorBank& comparators() { return comparators_; }
    void loadComparators(const uint8_t* packet);
    TraceUnit& trace() { return trace_; }
    // The chip's own record of the instructions it executed (not interrupt
    // entries), the newest EXECUTION_RECORD_SIZE addresses, oldest first;
    // switching it on or off empties it. For comparing the trace against.
    static constexpr size_t EXECUTION_RECORD_SIZE = 1024;
    void recordExecution(bool on);
    std::vector<uint32_t> executionRecord() const;
    CodeMemory& codeMemory() { return code_; }
    cpu51::Cpu& cpu() { return *cpu_; }

    // The peripheral library, when it is behind the IP (else nullptr), and
    // one line on how the chip came up with or without it.
    Peripherals* peripherals() { return peripherals_.get(); }
    const std::string& peripheralNote() const { return peripheralNote_; }

  private:
    bool onInstruction(cpu51::Cpu& cpu, const cpu51::InstructionEvent& event) override;
    // The peripheral library's instruction hook is due once the step is over.
    void onStepEnd(cpu51::Cpu& cpu) override;
    bool banked() const { return code_.size() > 0x10000; }
    void syncCpuByte(uint32_t physical);
    void syncCpuRange(uint32_t cpuAddress, uint32_t physical, uint32_t n);
    void syncCpuView();
    void syncWindow();
    void armObserver();
    bool dataComparatorHit(const cpu51::InstructionEvent& event);
    void resetCore();
    void serviceLibraryReset();
    void recordExecuted(uint32_t address);
    uint32_t comparatorAddress(uint32_t pc) const;  // physical, through the bank window

    const ProbeConfig& config_;
    std::unique_ptr<Peripherals> peripherals_;
    std::unique_ptr<cpu51::Cpu> ownCpu_;  // without peripherals
    cpu51::Cpu* cpu_ = nullptr;
    std::string peripheralNote_;
    CodeMemory code_;
    ComparatorBank comparators_;
    TraceUnit trace_;
    bool running_ = false;
    bool breakpointStop_ = false;
    bool dataWatch_ = false;
    int windowBank_ = 0;
    bool executionRecorded_ = false;
    bool bankedStops_ = false;       // program comparators checked per instruction
    std::deque<uint32_t> executed_;  // bank the core's window shows (fresh core: blank, bank 0)
};

}  // namespace emulator
