// LOAD into flash and FLASH DOWNLOAD / ERASE / VERIFY.

#include "frontend/targets/driver/flash_commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "frontend/engine.h"
#include "frontend/memory_commands.h"
#include "frontend/run_commands.h"
#include "frontend/symbols.h"
#include "frontend/targets/driver/driver_target.h"
#include "interfaces/agdi.h"

namespace frontend {
namespace {

namespace bit {
constexpr int32_t CHIP_ERASE = 0x0010;
constexpr int32_t SECTOR_ERASE = 0x0020;
constexpr int32_t PROGRAM = 0x0200;
constexpr int32_t VERIFY = 0x0400;
constexpr int32_t ALL = 0x7E30;  // every download function
constexpr int32_t ERASE = CHIP_ERASE | SECTOR_ERASE;
}  // namespace bit

constexpr uint32_t BLANK_STOP_TAG = 0xFF000000;
constexpr int32_t DEFAULT_UPLOAD = 5;
constexpr int32_t UPLOAD_INTO_RAM = 0x03;  // upload on, into RAM

// The last value of a one-letter numeric option ("-O17954") in the text, as
// the driver reads it: later options win.
int32_t optionValue(const std::string& text, char letter, int32_t fallback) {
    int32_t value = fallback;
    for (size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
        if (at + 1 >= text.size() || text[at + 1] != letter) continue;
        const char* start = text.c_str() + at + 2;
        char* end = nullptr;
        const long parsed = std::strtol(start, &end, 10);
        if (end != start) value = static_cast<int32_t>(parsed);
    }
    return value;
}

// The program's bytes, kept for the driver's segment walk.
std::vector<std::vector<uint8_t>>& programBytes() {
    static std::vector<std::vector<uint8_t>> chunks;
    return chunks;
}

// Runs the download with these download bits in place of the project's
// (the project is handed over again, as the IDE does when its options
// change, and restored afterwards). True when every step succeeded.
bool runDownload(Engine& dbg, int32_t bits) {
    AgdiProject& project = driverOf(dbg).project();
    const std::string saved = project.options;
    const int32_t flags = (optionValue(saved, 'O', 2) & ~bit::ALL) | bits;
    std::snprintf(project.options, sizeof project.options, "%s -O%d", saved.c_str(), flags);
    driverOf(dbg).handOverProject();
    const uint32_t prepared = driverOf(dbg).driver().AG_Init(AG_INIT_FLASH_PREPARE, nullptr);
    // As the IDE: nothing is programmed after a failed erase.
    const uint32_t result =
        prepared == 0 ? driverOf(dbg).driver().AG_Init(AG_INIT_FLASH_RUN, nullptr) : 0;
    std::snprintf(project.options, sizeof project.options, "%s", saved.c_str());
    driverOf(dbg).handOverProject();
    dbg.finishOutputLine();
    if (prepared != 0) {
        return dbg.fail(
            "The flash download stopped before programming: the program was "
            "refused or the erase failed (see above).");
    }
    if (result == 0) return true;
    char line[96];
    if ((result & BLANK_STOP_TAG) == BLANK_STOP_TAG)
        std::snprintf(line, sizeof line, "Blank check stopped at 0x%06X: nothing was programmed.",
                      result & 0xFFFFFF);
    else
        std::snprintf(line, sizeof line, "The flash download failed (result 0x%X).", result);
    return dbg.fail(line);
}

// What a failed download leaves: no symbols of a program that is not there.
bool programNotInFlash(Engine& dbg) {
    symbols().clear();
    dbg.setProgramLoaded(false);
    return dbg.fail("The program is not in flash; its symbols are dropped.");
}

bool haveProgram(Engine& dbg) {
    if (!driverOf(dbg).segments().empty()) return true;
    return dbg.fail("No program loaded (LOAD <file.hex>, or give the file to FLASH).");
}

// FLASH DOWNLOAD [<file.hex>] | FLASH ERASE | FLASH VERIFY [<file.hex>]
bool flash(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    const size_t cut = args.find_first_of(" \t");
    std::string step = args.substr(0, cut);
    for (char& c : step) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string file = unquote(cut == std::string::npos ? "" : args.substr(cut + 1));
    if (step == "ERASE" && file.empty()) {
        // The project's erase, or the whole chip when it selects none.
        int32_t erase = optionValue(driverOf(dbg).project().options, 'O', 2) & bit::ERASE;
        if (erase == 0) erase = bit::CHIP_ERASE;
        return runDownload(dbg, erase);
    }
    if (step != "DOWNLOAD" && step != "VERIFY") {
        return dbg.fail(
            "Usage: FLASH DOWNLOAD [<file.hex>] | FLASH ERASE | FLASH VERIFY "
            "[<file.hex>]");
    }
    cpu51::HexImage image;
    if (!file.empty() && !readProgram(dbg, file, image)) return false;
    if (!haveProgram(dbg)) return false;
    if (step == "VERIFY") return runDownload(dbg, bit::VERIFY);
    return runDownload(dbg, bit::PROGRAM | bit::VERIFY) || programNotInFlash(dbg);
}

const CommandRegistration FLASH_COMMAND{
    {"FLASH",
     "FLASH DOWNLOAD [<file>] | ERASE | VERIFY [<file>]  program and verify (no erase), erase, "
     "or verify the flash",
     flash, kOnDriver, false,
     "the probe's flash algorithms; the simulator's code memory takes LOAD and E"}};

}  // namespace

std::string withDeviceFlashOptions(const std::string& options) {
    return options.empty() ? DEVICE_FLASH_OPTIONS
                           : std::string(DEVICE_FLASH_OPTIONS) + " " + options;
}

bool readProgram(Engine& dbg, const std::string& path, cpu51::HexImage& image) {
    if (!readHexProgram(dbg, path, image)) return false;
    driverOf(dbg).programRead(path);
    keepProgram(driverOf(dbg), image);
    return true;
}

void keepProgram(DriverTarget& driver, const cpu51::HexImage& image) {
    programBytes().clear();
    driver.segments().clear();
    for (const cpu51::HexChunk& chunk : image.chunks) programBytes().push_back(chunk.bytes);
    for (size_t i = 0; i < image.chunks.size(); ++i)
        driver.segments().push_back(
            AgdiSegment{image.chunks[i].address, static_cast<uint32_t>(programBytes()[i].size()),
                        programBytes()[i].data(), static_cast<uint32_t>(image.byteCount())});
}

bool loadsIntoCodeRam(Engine& dbg) {
    const int32_t upload = optionValue(driverOf(dbg).project().options, 'U', DEFAULT_UPLOAD);
    return (upload & UPLOAD_INTO_RAM) == UPLOAD_INTO_RAM;
}

bool downloadIntoFlash(Engine& dbg) {
    const int32_t flags = optionValue(driverOf(dbg).project().options, 'O', 2);
    if ((flags & bit::PROGRAM) == 0) {
        dbg.fail(
            "The project's flash download does not program (-O without 0x0200): "
            "enable \"Program Flash\" in SETUP FLASH.");
        return programNotInFlash(dbg);
    }
    return runDownload(dbg, flags & bit::ALL) || programNotInFlash(dbg);
}

}  // namespace frontend
