#pragma once
// The two probe firmware images vendrik carries. Their bytes are made at build
// time by firmware/make_images.cpp and passed to the probe exactly as stored.

#include <cstddef>
#include <cstdint>

namespace vendrik {

struct FirmwareImageRecord {
    uint16_t loadAddress;  // also the probe-flag address the update reads
    uint16_t length;
    const uint8_t* bytes;
};

inline constexpr uint16_t kImageLoadAddress = 0x0C00;
inline constexpr uint16_t kImageLength = 0x3000;  // 12288
inline constexpr size_t kVersionTextLength = 9;   // "KVN 4.37F"

// Written when the probe flag does not read 1.
extern const FirmwareImageRecord kStartImage;
// Written when the probe's identification differs from kReleaseVersion.
extern const char kReleaseVersion[kVersionTextLength + 1];
extern const FirmwareImageRecord kReleaseImage;

}  // namespace vendrik
