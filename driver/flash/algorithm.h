#pragma once
// The Telvora on-chip flash algorithm: the chip's flash controller is driven
// directly through its SFRs (bank select, command, load registers, write
// enable) while CODE bytes stream through the probe. The download flow calls
// it through the flash algorithm table; every parameter comes from the option
// string (-ACMD, -ALD, -ALE, -AWU, -ASES, -ABV, -ACES, -AFN, -ACH).

#include <cstdint>

#include "interfaces/agdi.h"

namespace telvora {

// Download-function bits of option -O.
namespace download_bit {
constexpr int32_t kChipErase = 0x0010;
constexpr int32_t kSectorErase = 0x0020;
constexpr int32_t kProgram = 0x0200;
constexpr int32_t kVerify = 0x0400;
constexpr int32_t kSetLockBits = 0x0800;
constexpr int32_t kIdentify = 0x1000;
constexpr int32_t kClearLockBits = 0x2000;
constexpr int32_t kBlankCheck = 0x4000;
constexpr int32_t kAll = 0x7E30;
}  // namespace download_bit

// SFRs of the flash controller.
namespace flash_sfr {
constexpr uint8_t kPwe = 0x87;  // bit kPweBit: program write enable
constexpr uint8_t kPweBit = 0x10;
constexpr uint8_t kBankSwitch = 0x94;
constexpr uint8_t kCommand = 0x9A;
// Load registers, in the order of the -ALD bytes and -ALE bits.
constexpr uint8_t kLoad[] = {0x9B, 0x9C, 0x9D, 0xBD};
}  // namespace flash_sfr

// Kinds of reportFlashResult.
enum FlashResultKind : int {
    kSectorEraseFailed = 0,
    kChipEraseFailed = 1,
    kWriteDone = 2,
    kVerifyDone = 3
};

// Result of the blank check when the user stops: the failing address tagged
// in bits 24 to 31.
constexpr uint32_t kBlankStopTag = 0xFF000000;

constexpr uint32_t kFlatLimit = 0x10000;  // larger flash is banked
constexpr uint32_t kPieceSize = 0x8000;   // banked layout: 32 KB pieces
constexpr uint32_t kBankBase = 0x8000;    // banks sit at 0x8000-0xFFFF
constexpr uint8_t kFirstBankSpace = 0x80;
constexpr uint32_t kWriteChunk = 1024;
constexpr uint32_t kChunkPauseMs = 10;
constexpr uint32_t kInstallPauseMs = 10;
constexpr uint32_t kEraseAddressOffset = 3;  // the dummy byte of an erase

// The operation slots the download flow calls; an empty slot is skipped.
using FlashWriteFn = uint32_t (*)(uint32_t address, const uint8_t* data, uint32_t length,
                                  uint32_t* errorAddress, uint32_t total);
struct FlashAlgorithm {
    uint32_t (*sectorErase)() = nullptr;
    uint32_t (*chipErase)() = nullptr;
    uint32_t (*blankCheck)() = nullptr;
    FlashWriteFn write = nullptr;
    FlashWriteFn verify = nullptr;
    uint32_t (*report)(int kind, int count) = nullptr;
    void (*beforeProgram)() = nullptr;
    void (*afterProgram)() = nullptr;
    void (*afterDownload)() = nullptr;
};
FlashAlgorithm& flashAlgorithm();

// Clears every slot and fills them with the Telvora operations; 0.
uint32_t installTelvoraAlgorithm();

// ---- layout -----------------------------------------------------------------
uint64_t flashSize();   // -AFN x -ACES x 1024
bool flashIsBanked();   // more than 64 KB
int flashPieceCount();  // banked layout: 32 KB pieces, held in 8 bits

// ---- the loaded program (host callback 15) --------------------------------------
const AgdiSegment* firstSegment();
const AgdiSegment* nextSegment(const AgdiSegment* previous);
// Highest offset + length over the segments of one memory space, less base
// for the banked spaces (0 when nothing lies above base).
uint32_t segmentExtent(uint32_t base, uint8_t space);

// ---- controller operations -------------------------------------------------------
void selectFlashBank(uint8_t space);
void updateSfrBits(uint8_t sfr, uint8_t mask, bool set);
void writeLoadRegisters();
void eraseChipBlock(uint32_t address);
int localSectorErase(uint32_t start, uint32_t length);  // number of sectors

// Write-unit alignment of a write: bytes added before and after it.
struct Alignment {
    uint32_t head = 0;
    uint32_t tail = 0;
};
Alignment writeAlignment(uint32_t address, uint32_t length);

// ---- the table's operations ------------------------------------------------------
uint32_t telvoraSectorsErase();
uint32_t telvoraEraseChip();
uint32_t telvoraCheckBlank();
uint32_t telvoraFlashWrite(uint32_t address, const uint8_t* data, uint32_t length);
uint32_t telvoraFlashVerify(uint32_t address, const uint8_t* data, uint32_t length,
                            uint32_t* failingAddress, uint32_t total);
uint32_t reportFlashResult(int kind, int count);

}  // namespace telvora
