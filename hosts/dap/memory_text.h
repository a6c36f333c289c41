#pragma once
// Memory bytes as the protocol carries them: base64 (RFC 4648, with padding).

#include <cstdint>
#include <string>
#include <vector>

namespace tlvdap {

std::string toBase64(const std::vector<uint8_t>& bytes);
// False when text is not base64 (white space is skipped).
bool fromBase64(const std::string& text, std::vector<uint8_t>& bytes);

}  // namespace tlvdap
