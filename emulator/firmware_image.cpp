#include "emulator/firmware_image.h"

#include <cstring>

#include "emulator/protocol.h"

namespace emulator {

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

constexpr size_t kVersionOffset = 4;
constexpr size_t kVersionSize = 4;

}  // namespace

uint32_t crc32(const uint8_t* data, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

FirmwareImage buildFirmwareImage(const std::string& ident) {
    FirmwareImage image{};
    std::memcpy(image.data(), ident.data(), std::min(ident.size(), FIRMWARE_IDENT_SIZE));
    uint32_t seed = crc32(image.data(), FIRMWARE_IDENT_SIZE);
    for (size_t i = FIRMWARE_PAYLOAD_OFFSET; i < FIRMWARE_CRC_OFFSET; ++i) {
        seed = seed * 1103515245u + 12345u;
        image[i] = static_cast<uint8_t>(seed >> 16);
    }
    const uint32_t crc = crc32(image.data(), FIRMWARE_CRC_OFFSET);
    for (size_t k = 0; k < 4; ++k)
        image[FIRMWARE_CRC_OFFSET + k] = static_cast<uint8_t>(crc >> (8 * k));
    return image;
}

std::optional<std::string> firmwareImageVersion(const uint8_t* image, size_t n) {
    if (n != FIRMWARE_IMAGE_SIZE) return std::nullopt;
    if (std::memcmp(image, SIGNATURE, 3) != 0) return std::nullopt;
    uint32_t stored = 0;
    for (size_t k = 0; k < 4; ++k) stored |= uint32_t{image[FIRMWARE_CRC_OFFSET + k]} << (8 * k);
    if (crc32(image, FIRMWARE_CRC_OFFSET) != stored) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(image) + kVersionOffset, kVersionSize);
}

}  // namespace emulator
