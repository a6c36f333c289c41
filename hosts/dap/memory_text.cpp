#include "hosts/dap/memory_text.h"

#include <cctype>

namespace tlvdap {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    for (int i = 0; i < 64; ++i)
        if (kAlphabet[i] == c) return i;
    return -1;
}
}  // namespace

std::string toBase64(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (n > 1) group |= uint32_t{bytes[i + 1]} << 8;
        if (n > 2) group |= bytes[i + 2];
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

bool fromBase64(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint32_t group = 0;
    int bits = 0;
    size_t padding = 0, symbols = 0;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        ++symbols;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = valueOf(c);
        if (v < 0 || padding > 0) return false;
        group = (group << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>(group >> bits));
        }
    }
    return padding <= 2 && (padding == 0 || symbols % 4 == 0);
}

}  // namespace tlvdap
