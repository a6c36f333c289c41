#pragma once
// Text the user types for a serial line: quoted strings with C escapes, as
// the consoles take them (tlvsim's S0IN = "text", tlvdbg's SIN "text").

#include <cstddef>
#include <cstdint>
#include <string>

namespace tlvsim {

// One character of a quoted string with C escapes (\n \r \t \0 \\ \" \xHH); an
// unknown escape stands for the character itself.
uint8_t nextCharacter(const std::string& text, size_t& i);
// The whole text with its escapes decoded.
std::string unescape(const std::string& text);

}  // namespace tlvsim
