#pragma once
// Firmware images the emulated probe accepts on pipe 02 after a probe-flag
// read at 0x000C00. Our own format, 12288 bytes:
//   bytes 0..8      identification text, e.g. "KVN 4.37F": maker signature
//                   "KVN", a blank, the four-character version, a revision letter
//   bytes 9..15     zero
//   bytes 16..12283 payload, opaque to the probe
//   bytes 12284..12287  CRC-32 (IEEE, reflected, as zlib) of bytes 0..12283,
//                   low byte first
// An image that fails these checks is dropped and the probe keeps its
// firmware. A good one installs the version it carries and heals the probe
// flag. Images are not enciphered in this kit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace emulator {

constexpr size_t FIRMWARE_IMAGE_SIZE = 12288;
constexpr size_t FIRMWARE_IDENT_SIZE = 9;
constexpr size_t FIRMWARE_PAYLOAD_OFFSET = 16;
constexpr size_t FIRMWARE_CRC_OFFSET = FIRMWARE_IMAGE_SIZE - 4;

using FirmwareImage = std::array<uint8_t, FIRMWARE_IMAGE_SIZE>;

uint32_t crc32(const uint8_t* data, size_t n);

// ident: nine characters such as "KVN 4.37F"; the payload is filled with a
// pattern derived from it so two versions never share an image.
FirmwareImage buildFirmwareImage(const std::string& ident);

// The four-character version the image installs, or nothing when the image
// is not acceptable.
std::optional<std::string> firmwareImageVersion(const uint8_t* image, size_t n);

}  // namespace emulator
