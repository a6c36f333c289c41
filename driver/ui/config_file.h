#pragma once
// quilloconf.ini in the project folder: the trace settings (kept in the
// settings block) and the twelve MIAR chip values, which the driver only
// carries from one read to the next write.

#include <array>
#include <cstdint>
#include <string>

namespace telvora {

constexpr char kConfigFileName[] = "quilloconf.ini";

enum class MiarKind : uint8_t { Byte, Flag };
struct MiarKey {
    const char* name;
    MiarKind kind;
};
// In the order they are written.
constexpr MiarKey kMiarKeys[] = {
    {"BUEE", MiarKind::Byte},          {"BOOTSEL", MiarKind::Byte},   {"BOOTVER", MiarKind::Byte},
    {"CHIPID0", MiarKind::Byte},       {"CHIPID1", MiarKind::Byte},   {"CHIPID2", MiarKind::Byte},
    {"APPVER", MiarKind::Byte},        {"FAMILYID", MiarKind::Byte},  {"FLSHLCK", MiarKind::Byte},
    {"FLSHLCK_WRITE", MiarKind::Flag}, {"IAP_ERASE", MiarKind::Flag}, {"APP_ERASE", MiarKind::Flag},
};
constexpr size_t kMiarCount = sizeof kMiarKeys / sizeof kMiarKeys[0];
constexpr uint8_t kMiarByteDefault = 0xFF;

// Bytes as read; flags 0 (FALSE) or 1 (TRUE), in kMiarKeys order.
using MiarValues = std::array<uint8_t, kMiarCount>;
MiarValues& miarValues();

// Folder (ending in a separator, or empty) + kConfigFileName.
std::string configFilePath(const char* folder);

// A missing file or key gives the defaults (trace off); an unreadable file or
// a value that does not parse keeps the defaults and says so in one message
// box. No folder known (null or empty) reads as a missing file.
void readConfigFile(const char* folder);
// Replaces the file whole: header, [TRACE], [MIAR] go to a new file that is
// renamed into place. When no new file can be made in the folder the keys are
// written straight into the file. False (with a message box) when nothing
// could be written; nothing is written without a folder.
bool writeConfigFile(const char* folder);

void resetConfigState();  // tests

}  // namespace telvora
