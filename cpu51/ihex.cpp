#include "cpu51/ihex.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cpu51/core.h"

namespace cpu51 {
namespace {

enum RecordType : uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegment = 0x02,
    kStartSegment = 0x03,
    kExtendedLinear = 0x04,
    kStartLinear = 0x05,
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string lineFault(size_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

std::string hexByte(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", value & 0xFF);
    return buf;
}

// Appends bytes at address, extending the last chunk when they follow it.
void append(std::vector<HexChunk>& chunks, uint32_t address, const uint8_t* data, size_t n) {
    if (!chunks.empty()) {
        HexChunk& last = chunks.back();
        if (last.address + last.bytes.size() == address) {
            last.bytes.insert(last.bytes.end(), data, data + n);
            return;
        }
    }
    chunks.push_back(HexChunk{address, std::vector<uint8_t>(data, data + n)});
}

}  // namespace

uint32_t HexImage::lowest() const {
    uint32_t low = 0xFFFFFFFF;
    for (const HexChunk& c : chunks)
        if (!c.bytes.empty()) low = std::min(low, c.address);
    return chunks.empty() ? 0 : low;
}

uint32_t HexImage::highestEnd() const {
    uint32_t end = 0;
    for (const HexChunk& c : chunks)
        end = std::max(end, c.address + static_cast<uint32_t>(c.bytes.size()));
    return end;
}

size_t HexImage::byteCount() const {
    size_t n = 0;
    for (const HexChunk& c : chunks) n += c.bytes.size();
    return n;
}

bool readHex(std::string_view text, HexImage& out, HexError& error) {
    HexImage image;
    uint32_t base = 0;
    bool ended = false;
    size_t lineNo = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& what) {
        error.line = lineNo;
        error.message = lineFault(lineNo, what);
        return false;
    };

    while (pos < text.size() && !ended) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty()) continue;
        if (line[0] != ':') return fail("record does not start with ':'");

        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < line.size(); i += 2) {
            int hi = hexDigit(line[i]);
            if (hi < 0) return fail("non-hex character '" + std::string(1, line[i]) + "'");
            if (i + 1 >= line.size()) return fail("bad length (odd number of hex digits)");
            int lo = hexDigit(line[i + 1]);
            if (lo < 0) return fail("non-hex character '" + std::string(1, line[i + 1]) + "'");
            bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        if (bytes.size() < 5) return fail("bad length (record too short)");
        size_t count = bytes[0];
        if (bytes.size() != count + 5)
            return fail("bad length (count " + std::to_string(count) + ", record holds " +
                        std::to_string(static_cast<long>(bytes.size()) - 5) + " data bytes)");
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        uint8_t expected = static_cast<uint8_t>(-sum);
        if (expected != bytes.back())
            return fail("bad checksum (expected " + hexByte(expected) + ", found " +
                        hexByte(bytes.back()) + ")");

        uint32_t offset = (uint32_t{bytes[1]} << 8) | bytes[2];
        const uint8_t* data = bytes.data() + 4;
        switch (bytes[3]) {
            case kData: {
                uint32_t address = base + offset;
                if (address + count > kSpaceSize) return fail("address beyond the 16 MB space");
                append(image.chunks, address, data, count);
                break;
            }
            case kEndOfFile:
                if (count != 0) return fail("bad length (end record with data)");
                ended = true;
                break;
            case kExtendedSegment:
                if (count != 2) return fail("bad length (segment address record)");
                base = ((uint32_t{data[0]} << 8) | data[1]) << 4;
                break;
            case kExtendedLinear:
                if (count != 2) return fail("bad length (linear address record)");
                base = ((uint32_t{data[0]} << 8) | data[1]) << 16;
                break;
            case kStartSegment:
            case kStartLinear:
                if (count != 4) return fail("bad length (start address record)");
                break;  // an 8051 starts at 0; the entry point is not used
            default:
                return fail("unknown record type " + hexByte(bytes[3]));
        }
    }
    if (!ended) {
        lineNo = 0;
        error.line = 0;
        error.message = "missing end-of-file record";
        return false;
    }
    out = std::move(image);
    return true;
}

bool readHexFile(const std::string& path, HexImage& out, HexError& error) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ec)) {
        error.line = 0;
        error.message = "cannot open " + path;
        error.unreadable = true;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    error.unreadable = false;
    return readHex(text.str(), out, error);
}

std::string writeHex(const HexImage& image, size_t bytesPerLine) {
    bytesPerLine = std::clamp<size_t>(bytesPerLine, 1, 255);
    std::string out;
    auto record = [&out](uint8_t type, uint16_t offset, const uint8_t* data, size_t n) {
        char buf[16];
        uint8_t sum = static_cast<uint8_t>(n + (offset >> 8) + (offset & 0xFF) + type);
        std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(n), offset, type);
        out += buf;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", data[i]);
            out += buf;
            sum = static_cast<uint8_t>(sum + data[i]);
        }
        std::snprintf(buf, sizeof buf, "%02X\n", static_cast<uint8_t>(-sum));
        out += buf;
    };

    uint32_t upper = 0;
    for (const HexChunk& chunk : image.chunks) {
        size_t i = 0;
        while (i < chunk.bytes.size()) {
            uint32_t address = chunk.address + static_cast<uint32_t>(i);
            if ((address >> 16) != upper) {
                upper = address >> 16;
                uint8_t ext[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
                record(kExtendedLinear, 0, ext, 2);
            }
            // A record never crosses a 64 KB boundary.
            size_t room = 0x10000 - (address & 0xFFFF);
            size_t n = std::min({bytesPerLine, chunk.bytes.size() - i, room});
            record(kData, static_cast<uint16_t>(address), chunk.bytes.data() + i, n);
            i += n;
        }
    }
    record(kEndOfFile, 0, nullptr, 0);
    return out;
}

void loadHexIntoCode(const HexImage& image, Cpu& cpu) {
    for (const HexChunk& c : image.chunks) cpu.loadCode(c.address, c.bytes.data(), c.bytes.size());
}

}  // namespace cpu51
