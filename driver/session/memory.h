#pragma once
// Target memory as the host sees it: the per-space maps with attribute words
// and cached values, the code image (the driver's copy of code memory, also
// the source of flash writes), the code writes recorded before the target was
// initialized, and the transfer that moves them at the first reset.

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/link/codetransfer.h"
#include "interfaces/agdi.h"

namespace telvora {

// ---- memory maps ------------------------------------------------------------
constexpr int kMapEntries = 65540;
constexpr int kExternalMapBase = 256;
constexpr int kSfrMapIndex = 512;
constexpr int kInternalMapIndex = 513;
constexpr int kMapCount = 514;

constexpr uint16_t kAccessCode = 3;
constexpr uint16_t kAccessData = 6;
constexpr uint16_t kAccessDefault = 7;  // AG_MemAtt value 0 means this

struct MemoryMap {
    uint8_t values[kMapEntries];
    uint16_t attributes[kMapEntries];
};

struct MapSlot {
    MemoryMap* map = nullptr;
    int offset = 0;
};

constexpr uint8_t tagOf(uint32_t address) {
    return static_cast<uint8_t>(address >> 24);
}
constexpr uint8_t bankOf(uint32_t address) {
    return static_cast<uint8_t>(address >> 16);
}

void createMemoryMaps();  // the maps a session starts with
void freeMemoryMaps();
bool memoryMapsCreated();
// Map and offset of an address; the map is null when it does not exist.
MapSlot mapSlot(uint32_t address);
// Attribute word of a code address for the breakpoint logic: creates the code
// maps up to the address's bank. Null when the maps are not there.
uint16_t* codeAttributePointer(uint32_t address);

// ---- code image ---------------------------------------------------------------
void storeCodeImage(uint32_t address, const uint8_t* bytes, int n);
// Copies bytes the image holds; bytes it never held read as 0xFF. False when
// a page on the way does not exist (the copy stops there).
bool copyFromCodeImage(uint32_t address, uint8_t* out, int n);
bool codeImagePageExists(uint8_t bank);
bool codeImageHolds(uint32_t address);
uint32_t codeSize();
void freeCodeImage();
// Forgets the image's bytes (the target's code changed under it); the
// recorded writes and codeSize stay.
void dropCodeImage();

// ---- code writes recorded before the target was initialized -----------------
struct RecordedWrite {
    uint32_t start;
    uint32_t length;
    uint32_t end;
};
const std::vector<RecordedWrite>& recordedWrites();

// ---- code banking, filled in by the banking logic when it is present ----------
struct CodeBankingHooks {
    bool (*detect)() = nullptr;  // true when banking is active
    void (*transfer)() = nullptr;
    void (*readBanked)(uint32_t address, const Progress& progress, uint8_t* buffer,
                       int length) = nullptr;
    uint32_t (*translate)(uint32_t address) = nullptr;
    bool active = false;
};
CodeBankingHooks& codeBanking();
uint32_t translateBankedPc(uint32_t pc);

// ---- host entry points ----------------------------------------------------------
uint32_t memAcc(uint16_t code, uint8_t* buffer, AgdiAddress* record, uint32_t count);
uint32_t memAtt(uint16_t code, uint32_t value, AgdiAddress* record);

// "Refresh Windows" menu handler.
void refreshWindows(AgdiMenuEntry* entry);
// After run, step and stop: what the CPU may have changed is no longer known.
void invalidateCachesAfterRun();
// Run by the reset when the host wrote code before the target was initialized.
void startTimeCodeTransfer();

// Everything back to the state at load (tests, stop sequence).
void resetMemoryState();

}  // namespace telvora
