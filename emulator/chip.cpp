#include "emulator/chip.h"

#include "cpu51/ihex.h"
#include "emulator/data_access.h"
#include "emulator/protocol.h"

namespace emulator {

Chip::Chip(const ProbeConfig& config)
    : config_(config),
      code_(config),
      comparators_(config.interface, config.comparatorCount),
      trace_(config.tracePresent ? config.traceBufferSize : 0) {
    // The bank window follows BANK_SWITCH however it is written.
    cpu_.setSfrWriteHook(flash_sfr::BANK_SWITCH,
                         [this](cpu51::Cpu&, uint8_t, uint8_t) { syncCpuView(); });
    reset();
    syncCpuView();
}

Chip::~Chip() {
    cpu_.setObserver(nullptr);
}

bool Chip::loadHex(const std::string& path, std::string& error) {
    cpu51::HexImage image;
    cpu51::HexError hexError;
    if (!cpu51::readHexFile(path, image, hexError)) {
        error = path + ": " + hexError.message;
        return false;
    }
    for (const cpu51::HexChunk& chunk : image.chunks) {
        loadCode(chunk.address, chunk.bytes.data(), chunk.bytes.size());
    }
    return true;
}

void Chip::loadCode(uint32_t physical, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) code_.load(physical + static_cast<uint32_t>(i), data[i]);
    syncCpuView();
}

void Chip::reset() {
    cpu_.reset();
    if (config_.mode24) cpu_.setSfr(cpu51::sfr::ACON, cpu51::kAconContiguous);
    running_ = false;
    breakpointStop_ = false;
    syncCpuView();
}

uint8_t Chip::readCode(uint32_t address) const {
    return code_.read(code_.physical(address, cpu_.sfr(flash_sfr::BANK_SWITCH)));
}

void Chip::writeCode(uint32_t address, uint8_t value) {
    const uint32_t physical = code_.physical(address, cpu_.sfr(flash_sfr::BANK_SWITCH));
    const uint8_t command = cpu_.sfr(flash_sfr::COMMAND);
    const bool pwe = (cpu_.sfr(flash_sfr::PWE) & flash_sfr::PWE_BIT) != 0;
    if (command == config_.chipEraseCommand || command == config_.sectorEraseCommand) {
        code_.write(physical, value, command, pwe);
        syncCpuView();
        return;
    }
    code_.write(physical, value, command, pwe);
    syncCpuByte(physical);
}

void Chip::writeSfr(uint8_t address, uint8_t value) {
    cpu_.setSfr(address, value);
    if (address == flash_sfr::BANK_SWITCH) syncCpuView();
}

uint8_t Chip::readXdata(uint32_t address) const {
    return address < config_.xdataSize ? cpu_.xdata(address) : 0x00;
}

void Chip::writeXdata(uint32_t address, uint8_t value) {
    if (address < config_.xdataSize) cpu_.setXdata(address, value);
}

// The core keeps its own copy of code as the CPU sees it: physical memory,
// except that with banking 0x8000-0xFFFF shows the selected bank.
void Chip::syncCpuByte(uint32_t physical) {
    const uint8_t value = code_.read(physical);
    if (!banked()) {
        cpu_.setCode(physical, value);
        return;
    }
    if (physical < BANK_WINDOW_BASE || physical >= 0x10000) cpu_.setCode(physical, value);
    const uint32_t windowStart = code_.physical(BANK_WINDOW_BASE, cpu_.sfr(flash_sfr::BANK_SWITCH));
    if (physical >= windowStart && physical - windowStart < BANK_PIECE_SIZE) {
        cpu_.setCode(BANK_WINDOW_BASE + (physical - windowStart), value);
    }
}

void Chip::syncCpuView() {
    const uint32_t ramEnd = config_.codeRamBase + config_.codeRamSize;
    const uint32_t end = std::max(code_.size(), ramEnd);
    for (uint32_t p = 0; p < end; ++p) {
        if (banked() && p >= BANK_WINDOW_BASE && p < 0x10000) continue;
        cpu_.setCode(p, code_.read(p));
    }
    if (!banked()) return;
    const uint8_t bank = cpu_.sfr(flash_sfr::BANK_SWITCH);
    for (uint32_t a = BANK_WINDOW_BASE; a < BANK_WINDOW_BASE + BANK_PIECE_SIZE; ++a) {
        cpu_.setCode(a, code_.read(code_.physical(a, bank)));
    }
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
    cpu_.setStopAddresses(std::move(stops));
    cpu_.setObserver(trace_.armed() || dataWatch_ ? this : nullptr);
}

bool Chip::dataComparatorHit(const cpu51::InstructionEvent& event) {
    const DataAccessList accesses = instructionAccesses(cpu_, event);
    for (size_t i = 0; i < accesses.count; ++i) {
        const DataAccess& a = accesses.items[i];
        uint8_t value = 0;
        switch (a.space) {
            case DataSpace::Internal:
                value = cpu_.iram(static_cast<uint8_t>(a.address));
                break;
            case DataSpace::External:
                value = cpu_.xdata(a.address);
                break;
            case DataSpace::Direct:
                value = a.address < 0x80 ? cpu_.iram(static_cast<uint8_t>(a.address))
                                         : cpu_.sfr(static_cast<uint8_t>(a.address));
                break;
        }
        if (comparators_.dataHit(a.space, a.address, a.write, value)) return true;
    }
    return false;
}

bool Chip::onInstruction(cpu51::Cpu&, const cpu51::InstructionEvent& event) {
    trace_.beforeInstruction(event.address, event.wide);
    if (event.flow != cpu51::Flow::sequential) trace_.flowReached(event.nextPc, event.wide);
    if (dataWatch_ && dataComparatorHit(event)) {
        breakpointStop_ = true;
        return false;
    }
    return true;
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
    cpu_.step();
    cpu_.setObserver(nullptr);
    return comparators_.programHit(cpu_.pc()) ? STATE_BREAKPOINT : STATE_STOPPED;
}

void Chip::execute(uint64_t n) {
    if (!running_ || n == 0) return;
    armObserver();
    const cpu51::RunResult result = cpu_.run(n);
    cpu_.setObserver(nullptr);
    if (result.reason == cpu51::StopReason::stopAddress) breakpointStop_ = true;
    if (result.reason != cpu51::StopReason::limit) running_ = false;
}

}  // namespace emulator
