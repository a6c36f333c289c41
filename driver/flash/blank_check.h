#pragma once
// Blank check of one CODE range, in the variant the probe firmware and the
// interface allow: the probe compares (C, D) or the driver compares what it
// reads (A short reads, B a stream). Every failure asks the user whether to
// go on.

#include <cstdint>

namespace telvora {

enum class BlankCheckVariant { A, B, C, D };

constexpr uint32_t kBlankReadPiece = 64;      // variant A
constexpr uint32_t kBlankStreamBlock = 4096;  // variant B
constexpr uint32_t kBlankRequest = 2048;      // variants C and D

// Firmware versions (x 100) that open the better variants.
constexpr int kFirmwareBlankStream = 305;
constexpr int kFirmwareBlankShort = 315;
constexpr int kFirmwareBlankLong = 402;

BlankCheckVariant blankCheckVariant();

using BlankProgress = void (*)(int32_t percent);
using BlankMessage = void (*)(const char* text);

// 0 when blank or the user went on at every failure; the failing address OR
// kBlankStopTag when the user stopped; variant A answers the start address
// when the link fails.
uint32_t flashBlankCheck(uint32_t start, uint32_t length, BlankProgress progress,
                         BlankMessage message, uint32_t& errorCount);

}  // namespace telvora
