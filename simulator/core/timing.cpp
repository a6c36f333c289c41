#include "simulator/core/timing.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/core/regmap.h"

namespace tlv51 {

static_assert(kPeriods24[0x12] == 6 && kPeriods24[0x02] == 5 && kPeriods24[0x00] == 1);
static_assert(kCodeBytes24[0x01] == 3 && kCodeBytes24[0x12] == 4 && kCodeBytes24[0x90] == 4);

MainClock mainClock;

namespace {

constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr uint8_t kMovxMask = 0x07;  // CKCON bits 2..0: MOVX stretch
constexpr uint8_t kWaitMask = 0x07;  // 0x92 bits 2..0: code wait states
constexpr uint8_t kAconWide = 0x02;
constexpr uint8_t kMovxDptrStore = 0xF0;

// 0xE0, 0xE2, 0xE3, 0xF0, 0xF2, 0xF3: rows E and F, columns 0, 2 and 3.
constexpr bool isMovx(uint8_t opcode) {
    return (opcode & 0xEC) == 0xE0 && (opcode & 0x03) != 0x01;
}
static_assert(isMovx(0xE0) && isMovx(0xE2) && isMovx(0xE3) && isMovx(0xF0) && isMovx(0xF2) &&
              isMovx(0xF3) && !isMovx(0xE1) && !isMovx(0xF1) && !isMovx(0xE4) && !isMovx(0xC0));

bool offChipRange(uint32_t begin, uint32_t end) {
    return end - begin > 0;
}

bool openCapture() {
    std::string path = mainClock.captureFolder.empty()
                           ? std::string(kCaptureFileName)
                           : mainClock.captureFolder + "/" + kCaptureFileName;
    mainClock.captureFile = std::fopen(path.c_str(), "w");
    return mainClock.captureFile != nullptr;
}

// False when REF.TXT could not be opened: the instruction then counts nothing.
bool capture(uint8_t opcode) {
    if (opcode != kMovxDptrStore) return true;
    uint8_t dptr[2] = {};
    readSfrs(sfr::DPL, dptr, 2);  // DPL, DPH
    uint32_t address =
        (static_cast<uint32_t>(readSfr(sfr::DPX)) << 16) | (uint32_t(dptr[1]) << 8) | dptr[0];
    if (address < kCaptureFirst || address > kCaptureLast) return true;
    if (mainClock.captureFile == nullptr && !openCapture()) return false;
    uint32_t accumulator = readSfr(sfr::ACC);
    if (mainClock.captureIndex < 3) {
        unsigned shift = 24 - 8 * mainClock.captureIndex;
        mainClock.captureWord =
            (mainClock.captureWord & ~(0xFFu << shift)) | (accumulator << shift);
        ++mainClock.captureIndex;
    } else {
        mainClock.captureWord = (mainClock.captureWord & ~0xFFu) | accumulator;
        std::fprintf(mainClock.captureFile, "0x%.8X,\n", mainClock.captureWord);
        std::fflush(mainClock.captureFile);
        mainClock.captureIndex = 0;
    }
    return true;
}

}  // namespace

bool wideMode() {
    return mainClock.processor == Processor::Qz80390 && (readSfr(sfr::ACON) & kAconWide) != 0;
}

uint32_t instructionPeriods(uint8_t opcode, uint32_t address, bool wide, uint8_t waitStates,
                            uint8_t movxStretch, uint32_t begin, uint32_t end) {
    uint32_t periods = wide ? kPeriods24[opcode] : kPeriods16[opcode];
    if (offChipRange(begin, end) && begin <= address && address <= end)
        periods += (waitStates & kWaitMask) * (wide ? kCodeBytes24[opcode] : kCodeBytes16[opcode]);
    if (isMovx(opcode)) periods += movxStretch & kMovxMask;
    return periods;
}

namespace {

// The hook's rare cases stay out of its frame: the 24-bit tables and
// off-chip wait states.
[[gnu::noinline]] uint32_t slowPeriods(uint8_t opcode, uint32_t executed) {
    const MainClock& m = mainClock;
    const bool wide = m.processor == Processor::Qz80390 && wideMode();
    const bool offChip = offChipRange(m.offChipBegin, m.offChipEnd) && m.offChipBegin <= executed &&
                         executed <= m.offChipEnd;
    const uint8_t wait = offChip ? readSfr(sfr::CODE_WAIT) : 0;
    const uint8_t stretch = isMovx(opcode) ? readSfr(sfr::CKCON) : 0;
    return instructionPeriods(opcode, executed, wide, wait, stretch, m.offChipBegin, m.offChipEnd);
}

// False when the store named could not be captured: the instruction then
// counts nothing.
[[gnu::noinline]] bool captureNamed(uint32_t named, uint32_t executed, uint8_t opcode) {
    const uint8_t stored = named == executed ? opcode : readCode(named);
    return stored != kMovxDptrStore || capture(stored);
}

}  // namespace

void instructionHook(uint32_t codeAddress) {
    MainClock& m = mainClock;
    // The host calls once per instruction, when the PC is where the next one
    // will be fetched: the instruction timed is the one at the PC the last
    // call saw (0 on the first call after loading).
    const uint32_t executed = m.previousAddress;
    ++m.instructions;
    const uint8_t opcode = readCode(executed);
    // Registers are read only when they can matter; reading has no side effects.
    uint32_t periods;
    if (m.processor == Processor::Qz8051 && !offChipRange(m.offChipBegin, m.offChipEnd))
        periods = kPeriods16[opcode] + (isMovx(opcode) ? readSfr(sfr::CKCON) & kMovxMask : 0);
    else
        periods = slowPeriods(opcode, executed);
    m.previousAddress = programCounter() & kAddressMask;
    // The capture looks at the store the host names (almost always the
    // instruction just timed).
    const uint32_t named = codeAddress & kAddressMask;
    if ((named != executed || opcode == kMovxDptrStore) && !captureNamed(named, executed, opcode))
        return;
    m.clockPeriods += periods;
}

bool mainClockReset() {
    MainClock& m = mainClock;
    m.instructions = 0;
    m.clockPeriods = 0;
    m.previousAddress = 0;
    m.offChipBegin = 0;
    m.offChipEnd = 0;
    m.processor = Processor::Qz8051;
    if (displayOnly()) return true;
    bool ok = writeSfr(sfr::CKCON, 7);
    ok = writeSfr(sfr::CODE_WAIT, 7) && ok;
    return ok;
}

void setCaptureFolder(const std::string& folder) {
    mainClock.captureFolder = folder;
}

void closeCapture() {
    if (mainClock.captureFile != nullptr) std::fclose(mainClock.captureFile);
    mainClock.captureFile = nullptr;
}

}  // namespace tlv51
