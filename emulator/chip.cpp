#include "emulator/chip.h"

#include <algorithm>
#include <cstdio>

#include "cpu51/ihex.h"
#include "cpu51/sources_8052.h"
#include "emulator/data_access.h"
#include "emulator/protocol.h"

namespace emulator {

Chip::Chip(const ProbeConfig& config)
    : config_(config),
      code_(config),
      comparators_(config.interface, config.comparatorCount),
      trace_(config.tracePresent ? config.traceBufferSize : 0, config.traceAreaEnd) {
    if (!config.peripheralLibrary.empty()) {
        std::string error;
        peripherals_ = Peripherals::attach(config.peripheralLibrary, config.oscillator, error);
        peripheralNote_ = peripherals_ ? "chip peripherals from " + config.peripheralLibrary
                                       : "chip without peripherals: " + error;
    } else {
        peripheralNote_ = "chip without peripherals";
    }
    if (peripherals_) {
        cpu_ = &peripherals_->cpu();
    } else {
        ownCpu_ = std::make_unique<cpu51::Cpu>();
        cpu_ = ownCpu_.get();
        for (const cpu51::InterruptSource& source : cpu51::k8052Sources)
            cpu_->addInterruptSource(source);
    }
    // The bank window follows BANK_SWITCH however it is written.
    cpu_->setSfrWriteHook(flash_sfr::BANK_SWITCH,
                          [this](cpu51::Cpu&, uint8_t, uint8_t) { syncWindow(); });
    // An IP that reports auto-increment comes up stepping its code write path:
    // the host's plain code writes set nothing up and need it.
    cpu_->setSfr(flash_sfr::AU, config.autoIncrement ? flash_sfr::AU_BIT : 0);
    reset();
    // The core reads unwritten code as 0xFF: erased 0xFF flash needs no copy,
    // only code RAM does.
    if (config.blankValue != 0xFF) {
        syncCpuView();
    } else {
        const uint32_t ramEnd = config.codeRamBase + config.codeRamSize;
        for (uint32_t p = config.codeRamBase; p < ramEnd; ++p) syncCpuByte(p);
    }
}

Chip::~Chip() {
    cpu_->setObserver(nullptr);
    cpu_->setSfrWriteHook(flash_sfr::BANK_SWITCH, nullptr);
}

bool Chip::loadHex(const std::string& path, std::string& error) {
    cpu51::HexImage image;
    cpu51::HexError hexError;
    if (!cpu51::readHexFile(path, image, hexError)) {
        error = path + ": " + hexError.message;
        return false;
    }
    // Refused whole when any byte lies outside the code memory: a program
    // cut short would run as if it were there.
    for (const cpu51::HexChunk& chunk : image.chunks) {
        for (size_t i = 0; i < chunk.bytes.size(); ++i) {
            const uint32_t p = chunk.address + static_cast<uint32_t>(i);
            if (code_.holds(p)) continue;
            char text[160];
            std::snprintf(text, sizeof text,
                          ": 0x%06X lies beyond the code memory (flash of %u bytes%s); nothing "
                          "was loaded",
                          p, code_.size(), config_.codeRamSize != 0 ? ", and the code RAM" : "");
            error = path + text;
            return false;
        }
    }
    for (const cpu51::HexChunk& chunk : image.chunks) {
        loadCode(chunk.address, chunk.bytes.data(), chunk.bytes.size());
    }
    return true;
}

void Chip::loadCode(uint32_t physical, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = physical + static_cast<uint32_t>(i);
        code_.load(p, data[i]);
        syncCpuByte(p);
    }
}

void Chip::reset() {
    resetCore();
    running_ = false;
    breakpointStop_ = false;
}

void Chip::resetCore() {
    // AU belongs to the debug IP, not to the CPU: a CPU reset keeps it.
    const uint8_t au = cpu_->sfr(flash_sfr::AU) & flash_sfr::AU_BIT;
    if (peripherals_)
        peripherals_->reset();
    else
        cpu_->reset();
    cpu_->setSfr(flash_sfr::AU,
                 static_cast<uint8_t>((cpu_->sfr(flash_sfr::AU) & ~flash_sfr::AU_BIT) | au));
    if (config_.mode24) cpu_->setSfr(cpu51::sfr::ACON, cpu51::kAconContiguous);
    syncWindow();  // BANK_SWITCH is back to 0
}

// A reset the library asks for (the watchdog) restarts the program and leaves
// the run state as it is, as a reset pin would.
void Chip::serviceLibraryReset() {
    if (peripherals_ && peripherals_->resetPending()) resetCore();
}

uint8_t Chip::readCode(uint32_t address) const {
    return code_.read(code_.physical(address, cpu_->sfr(flash_sfr::BANK_SWITCH)));
}

void Chip::writeCode(uint32_t address, uint8_t value) {
    const uint32_t physical = code_.physical(address, cpu_->sfr(flash_sfr::BANK_SWITCH));
    const uint8_t command = cpu_->sfr(flash_sfr::COMMAND);
    const bool pwe = (cpu_->sfr(flash_sfr::PWE) & flash_sfr::PWE_BIT) != 0;
    const CodeMemory::Changed changed = code_.write(physical, value, command, pwe);
    for (uint32_t p = changed.begin; p < changed.end; ++p) syncCpuByte(p);
}

void Chip::writeSfr(uint8_t address, uint8_t value) {
    if (peripherals_)
        peripherals_->writeSfr(address, value);
    else
        cpu_->setSfr(address, value);
    if (address == flash_sfr::BANK_SWITCH) syncWindow();
}

uint8_t Chip::readXdata(uint32_t address) const {
    return address < config_.xdataSize ? cpu_->xdata(address) : 0x00;
}

void Chip::writeXdata(uint32_t address, uint8_t value) {
    if (address < config_.xdataSize) cpu_->setXdata(address, value);
}

// The core keeps its own copy of code as the CPU sees it: physical memory,
// except that with banking 0x8000-0xFFFF shows the selected bank.
void Chip::syncCpuByte(uint32_t physical) {
    const uint8_t value = code_.read(physical);
    if (!banked()) {
        cpu_->setCode(physical, value);
        return;
    }
    if (physical < BANK_WINDOW_BASE || physical >= 0x10000) cpu_->setCode(physical, value);
    const uint32_t windowStart =
        code_.physical(BANK_WINDOW_BASE, cpu_->sfr(flash_sfr::BANK_SWITCH));
    if (physical >= windowStart && physical - windowStart < BANK_PIECE_SIZE) {
        cpu_->setCode(BANK_WINDOW_BASE + (physical - windowStart), value);
    }
}

void Chip::syncCpuRange(uint32_t cpuAddress, uint32_t physical, uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = code_.read(physical + i);
    cpu_->loadCode(cpuAddress, bytes.data(), bytes.size());
}

void Chip::syncCpuView() {
    const uint32_t end = code_.end();
    if (!banked()) {
        syncCpuRange(0, 0, end);
        return;
    }
    syncCpuRange(0, 0, BANK_WINDOW_BASE);
    if (end > 0x10000) syncCpuRange(0x10000, 0x10000, end - 0x10000);
    windowBank_ = -1;
    syncWindow();
}

// Byte writes keep the window current (syncCpuByte), so only a change of
// bank needs a copy.
void Chip::syncWindow() {
    if (!banked()) return;
    const int bank = cpu_->sfr(flash_sfr::BANK_SWITCH) & flash_sfr::BANK_MASK;
    if (bank == windowBank_) return;
    windowBank_ = bank;
    syncCpuRange(BANK_WINDOW_BASE, code_.physical(BANK_WINDOW_BASE, static_cast<uint8_t>(bank)),
                 BANK_PIECE_SIZE);
}

void Chip::loadComparators(const uint8_t* packet) {
    comparators_.load(packet);
    dataWatch_ = false;
    for (DataSpace s : {DataSpace::Internal, DataSpace::External, DataSpace::Direct}) {
        if (comparators_.data(s).access & (access::READ | access::WRITE)) dataWatch_ = true;
    }
}

void Chip::armObserver() {
    std::vector<uint32_t> stops;
    for (size_t i = 0; i < MAX_PROGRAM_COMPARATORS; ++i) {
        const ProgramComparator& c = comparators_.program(i);
        if (c.enabled && i < config_.comparatorCount) stops.push_back(c.address);
    }
    // Comparators hold physical addresses: with banked flash the window's
    // address depends on BANK_SWITCH, which the program may change on the way,
    // so every instruction's next address is checked instead.
    bankedStops_ = banked() && !stops.empty();
    if (bankedStops_) stops.clear();
    cpu_->setStopAddresses(std::move(stops));
    const bool chipWatches = trace_.armed() || dataWatch_ || executionRecorded_ || bankedStops_;
    if (peripherals_)
        cpu_->setObserver(chipWatches ? this : &peripherals_->observer());
    else
        cpu_->setObserver(chipWatches ? this : nullptr);
}

bool Chip::dataComparatorHit(const cpu51::InstructionEvent& event) {
    const DataAccessList accesses = instructionAccesses(*cpu_, event);
    for (size_t i = 0; i < accesses.count; ++i) {
        const DataAccess& a = accesses.items[i];
        const uint8_t value = accessedValue(*cpu_, a);
        if (comparators_.dataHit(a.space, a.address, a.write, value)) return true;
    }
    return false;
}

bool Chip::onInstruction(cpu51::Cpu& cpu, const cpu51::InstructionEvent& event) {
    const bool libraryGoesOn = !peripherals_ || peripherals_->observer().onInstruction(cpu, event);
    if (event.flow == cpu51::Flow::interruptEntry) {
        trace_.interruptEntered(event.nextPc, event.wide);
    } else {
        trace_.executed(event.address, event.nextPc, event.flow != cpu51::Flow::sequential,
                        event.wide, cpu.wide());
        if (executionRecorded_) recordExecuted(event.address);
    }
    if (trace_.watchesArea()) {
        const DataAccessList accesses = instructionAccesses(*cpu_, event);
        for (size_t i = 0; i < accesses.count; ++i) {
            const DataAccess& a = accesses.items[i];
            if (a.space == DataSpace::External && a.write) trace_.externalWrite(a.address);
        }
    }
    if (dataWatch_ && dataComparatorHit(event)) {
        breakpointStop_ = true;
        return false;
    }
    if (bankedStops_ && comparators_.programHit(comparatorAddress(event.nextPc))) {
        breakpointStop_ = true;
        return false;
    }
    return libraryGoesOn;
}

uint32_t Chip::comparatorAddress(uint32_t pc) const {
    return code_.physical(pc, cpu_->sfr(flash_sfr::BANK_SWITCH));
}

void Chip::recordExecution(bool on) {
    executionRecorded_ = on;
    executed_.clear();
}

void Chip::recordExecuted(uint32_t address) {
    executed_.push_back(address & 0xFFFFFF);
    if (executed_.size() > EXECUTION_RECORD_SIZE) executed_.pop_front();
}

std::vector<uint32_t> Chip::executionRecord() const {
    return std::vector<uint32_t>(executed_.begin(), executed_.end());
}

void Chip::onStepEnd(cpu51::Cpu& cpu) {
    if (peripherals_) peripherals_->observer().onStepEnd(cpu);
}

void Chip::run() {
    running_ = true;
    breakpointStop_ = false;
}

void Chip::stop() {
    running_ = false;
}

uint8_t Chip::step() {
    breakpointStop_ = false;
    armObserver();
    cpu_->step();
    cpu_->setObserver(nullptr);
    serviceLibraryReset();
    return comparators_.programHit(comparatorAddress(cpu_->pc())) ? STATE_BREAKPOINT
                                                                  : STATE_STOPPED;
}

void Chip::execute(uint64_t n) {
    if (!running_ || n == 0) return;
    armObserver();
    uint64_t left = n;
    while (left > 0) {
        const cpu51::RunResult result = cpu_->run(left);
        left -= std::min(left, result.executed);
        if (peripherals_ && peripherals_->resetPending() && !breakpointStop_) {
            resetCore();
            continue;
        }
        if (result.reason == cpu51::StopReason::stopAddress) breakpointStop_ = true;
        if (result.reason != cpu51::StopReason::limit) running_ = false;
        break;
    }
    cpu_->setObserver(nullptr);
}

}  // namespace emulator
