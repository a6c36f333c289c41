#pragma once
// Code memory transfer: short 0x0B reads or a read stream for long ranges,
// stream-address writes followed by raw bytes on the bulk pipe, padding and
// head alignment to the code bus width, and the probe firmware versions that
// change the rules. The pauses are part of the protocol: the probe needs them
// to switch between command and stream handling.

#include <cstdint>
#include <functional>

namespace telvora {

// Percentage 0..100 of the whole request.
using Progress = std::function<void(int percent)>;

// Pauses, in milliseconds, on the platform clock.
constexpr uint32_t kStreamStartPauseMs = 100;
constexpr uint32_t kStreamEndPauseMs = 100;
constexpr uint32_t kBulkPiecePauseMs = 100;
constexpr uint32_t kStreamAddressPauseMs = 50;
constexpr uint32_t kWriteEndPauseMs = 50;

constexpr int kShortTransferLimit = 128;  // ranges up to this go as 0x0B packets
constexpr int kCodeWriteStreamPiece = 4096;

// Versions of the probe firmware that change the rules, times 100.
constexpr int kFirmwareBigBlocks = 305;
constexpr int kFirmwareYbusChunks = 315;  // strictly above
constexpr int kFirmwareAlignedShortReads = 333;

int busWidth();                   // option -N: 1, 2 or 4
int padLength(int n);             // bytes that fill n up to the bus width
int streamBlockSize();            // 4096 from firmware 3.05, else 2048
int readBlockSize();              // block of whole-memory reads, option -G aware
int firmwareVersionHundredths();  // probe firmware version x 100, rounded

bool readCode(uint8_t* buffer, uint32_t address, int length, const Progress& progress, bool bank);
bool readCodeChunks(uint8_t* buffer, uint32_t address, int length, const Progress& progress);
bool readCodeStream(uint8_t* buffer, uint32_t address, int length, const Progress& progress);
void setStreamAddress(uint32_t address, bool ybusSetUp, bool flashEnable);
void writeCodeStream(const uint8_t* bytes, uint32_t address, int length);
void writeCodeBlock(uint32_t address, int length, const Progress& progress);
void writeCode(uint32_t address, int length, const Progress& progress);
void writeBulkPadded(const uint8_t* bytes, int length, uint8_t fill);
void writeCodeByte(uint32_t address, uint8_t value);

}  // namespace telvora
