// Intel HEX reader and writer: data (00), end of file (01), extended segment
// address (02) and extended linear address (04) records; 24-bit addresses.
// Start address records (03, 05) are accepted and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cpu51 {

class Cpu;

// A contiguous run of bytes from the file.
struct HexChunk {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

struct HexImage {
    std::vector<HexChunk> chunks;  // in file order, neighbours merged
    uint32_t lowest() const;
    uint32_t highestEnd() const;  // one past the highest byte; 0 when empty
    size_t byteCount() const;
};

struct HexError {
    size_t line = 0;          // 1-based; 0 when the fault is not on one line
    std::string message;      // e.g. "line 3: bad checksum (expected 0x4F, found 0x50)"
    bool unreadable = false;  // the file could not be opened or read
};

// Parses HEX text. On failure out is left unchanged and error names the line
// and the fault.
bool readHex(std::string_view text, HexImage& out, HexError& error);
bool readHexFile(const std::string& path, HexImage& out, HexError& error);

// Writes data records of up to bytesPerLine bytes, an extended linear address
// record whenever the upper 16 address bits change, and the end record.
std::string writeHex(const HexImage& image, size_t bytesPerLine = 16);

// Copies the image into the core's code memory.
void loadHexIntoCode(const HexImage& image, Cpu& cpu);

}  // namespace cpu51
