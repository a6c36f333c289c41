#include "emulator/flash_controller.h"

#include <algorithm>

namespace emulator {

CodeMemory::CodeMemory(const ProbeConfig& config)
    : config_(config), flash_(config.flashSize, config.blankValue), ram_(config.codeRamSize, 0) {}

bool CodeMemory::inRam(uint32_t physical) const {
    return physical >= config_.codeRamBase && physical - config_.codeRamBase < ram_.size();
}

uint8_t CodeMemory::read(uint32_t physical) const {
    if (inRam(physical)) return ram_[physical - config_.codeRamBase];
    return physical < flash_.size() ? flash_[physical] : config_.blankValue;
}

void CodeMemory::load(uint32_t physical, uint8_t value) {
    if (inRam(physical)) {
        ram_[physical - config_.codeRamBase] = value;
    } else if (physical < flash_.size()) {
        flash_[physical] = value;
        erased_ = false;
    }
}

void CodeMemory::elapse(uint32_t ms) {
    const uint64_t us = uint64_t{ms} * 1000;
    busyUs_ = busyUs_ > us ? busyUs_ - us : 0;
}

void CodeMemory::endBurst() {
    busyUs_ += pendingUs_;
    pendingUs_ = 0;
}

CodeMemory::Changed CodeMemory::eraseAll() {
    pendingUs_ += flash_timing::CHIP_ERASE_US;
    if (erased_) return {};
    std::fill(flash_.begin(), flash_.end(), config_.blankValue);
    erased_ = true;
    return {0, size()};
}

CodeMemory::Changed CodeMemory::write(uint32_t physical, uint8_t value, uint8_t command, bool pwe) {
    if (inRam(physical)) {
        ram_[physical - config_.codeRamBase] = value;
        return {physical, physical + 1};
    }
    if (physical >= flash_.size()) return {};
    const bool operation =
        command == config_.chipEraseCommand ||
        (pwe && (command == config_.sectorEraseCommand || command == config_.writeCommand));
    if (operation && busy()) {
        ++ignoredWhileBusy_;
        return {};
    }
    if (command == config_.chipEraseCommand) {
        // One dummy byte erases every block: hosts address each block through
        // the same 16-bit window, so no single block is reachable on its own.
        return eraseAll();
    }
    if (command == config_.sectorEraseCommand && pwe && config_.sectorSize != 0) {
        const uint32_t base = physical / config_.sectorSize * config_.sectorSize;
        const uint32_t end = std::min<uint32_t>(base + config_.sectorSize, size());
        pendingUs_ += flash_timing::SECTOR_ERASE_US;
        std::fill(flash_.begin() + base, flash_.begin() + end, config_.blankValue);
        return {base, end};
    }
    if (command == config_.writeCommand && pwe) {
        // Programming moves bits only away from the erased state.
        pendingUs_ += flash_timing::PROGRAM_BYTE_US;
        if (config_.blankValue == 0xFF) {
            flash_[physical] &= value;
        } else {
            flash_[physical] |= value;
        }
        erased_ = false;
        return {physical, physical + 1};
    }
    return {};
}

uint32_t CodeMemory::physical(uint32_t address, uint8_t bankSwitch) const {
    // Bit 23 asks for the banked view: bits 16-22 then carry the host's bank
    // space, not an address, and the offset goes through the window.
    address = (address & 0x800000) ? address & 0xFFFF : address & 0x7FFFFF;
    if (flash_.size() <= 0x10000 || address >= 0x10000 || address < BANK_WINDOW_BASE)
        return address;
    const uint32_t piece = (bankSwitch & flash_sfr::BANK_MASK) + 1u;
    return piece * BANK_PIECE_SIZE + (address - BANK_WINDOW_BASE);
}

}  // namespace emulator
