/*
 * Decodes console text byte by byte: nextCharacter consumes one plain character or one escape and
 * advances the caller's index past it, and unescape repeats that until the index reaches the end.
 */
#include "simhost/escapes.h"

#include <cctype>

namespace tlvsim {

uint8_t nextCharacter(const std::string& text, size_t& i) {
    char c = text[i++];
    // A backslash that is the last character is returned as itself.
    if (c != '\\' || i >= text.size()) return static_cast<uint8_t>(c);
    c = text[i++];
    switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case '0':
            return 0;
        case 'x': {
            unsigned value = 0;
            // At most two hex digits are read, so \x4142 gives 0x41 followed by the plain text 42;
            // \x with no digit gives 0.
            for (int digits = 0; digits < 2 && i < text.size(); ++digits) {
                const int h = std::tolower(static_cast<unsigned char>(text[i]));
                if (!std::isxdigit(h)) break;
                value =
                    value * 16 + static_cast<unsigned>(std::isdigit(h) ? h - '0' : h - 'a' + 10);
                ++i;
            }
            return static_cast<uint8_t>(value);
        }
        default:
            return static_cast<uint8_t>(c);
    }
}

std::string unescape(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size();) bytes += static_cast<char>(nextCharacter(text, i));
    return bytes;
}

}  // namespace tlvsim
