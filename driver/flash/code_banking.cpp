/*
 * Detects code banking from the project's symbols and keeps the result in one shared description,
 * gBanking. Bank selection, bank read-back and address translation all read that description.
 * detectCodeBanking resets and fills it, so it has to run before them. In register mode the bank
 * is (value & mask) / factor on an SFR named by a symbol. In on-chip mode, values 0–2 of
 * BANK_SWITCH map the window to spaces 0x81–0x83. bankedCodeTransfer writes recorded image ranges
 * to the target, or reads target code back into the image. It does the common area first, then
 * each bank page. installCodeBankingHooks plugs these functions into the codeBanking() hooks.
 */
#include "driver/flash/code_banking.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/flash/algorithm.h"
#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/memory.h"
#include "driver/session/state.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {

// The symbols in look-up order; each is tried as "?NAME", then as "NAME".
enum SymbolIndex { kNBanks, kMode, kMask, kFactor, kResetBank, kCurrentBank, kSwitchBank, kCount };
// If any of these symbols is missing under both names, detection fails.
constexpr const char* kSymbols[kCount] = {"B_NBANKS",   "B_MODE",        "B_MASK",    "B_FACTOR",
                                          "B_RST_BANK", "B_CURRENTBANK", "SWITCHBANK"};

constexpr char kDetected[] = "CODE-banking detected!\n";
constexpr char kUploadCommon[] = "Upload Common area. Please wait...";
constexpr char kUploadBank[] = "Upload bank %d. Please wait...";
constexpr char kDownloadCommon[] = "Download Common area. Please wait...";
constexpr char kDownloadBank[] = "Download bank %d. Please wait...";

// Offsets from 0x8000 upward lie in the bank window; lower ones are common.
constexpr uint32_t kWindowBase = 0x8000;
// readBankedCode switches banks only for addresses with bit 23 set.
constexpr uint32_t kBankedAddressBit = 0x800000;
using hostaddr::kCodeTag;
constexpr uint32_t kUploadChunk = 4096;
constexpr uint32_t kUploadPauseMs = 10;
// Reads longer than this use the stream; shorter ones read in chunks.
constexpr int kShortReadLimit = 64;
// -U bits
constexpr uint8_t kUploadIntoFlash = 0x04;

// Reset by detectCodeBanking and resetCodeBankingState, and read by every function here.
CodeBankingDescription gBanking;

// The name is truncated to the record's name field. value is assigned even when the host finds
// nothing.
bool lookUpSymbol(const std::string& name, uint32_t& value) {
    AgdiSymbolLookup record{};
    record.request = AG_SYMBOL_REQUEST;
    std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
    hostCall(AG_CB_SYMBOL, &record);
    value = record.value;
    return record.found != 0;
}

uint8_t readSfrByte(uint8_t address) {
    uint8_t value = 0;  // a failed read yields this
    (void)readSfrDirect(address, &value, 1);
    return value;
}

uint8_t bankRegister() {
    // On-chip mode uses the flash controller's BANK_SWITCH. Register mode uses the B_CURRENTBANK
    // address, cut to 8 bits.
    return static_cast<uint8_t>(gBanking.mode == kBankModeOnChip ? flash_sfr::kBankSwitch
                                                                 : gBanking.bankSfr);
}

// Space byte of the bank window for BANK_SWITCH's low two bits.
uint8_t onChipWindowSpace(uint8_t bankSwitch) {
    // Values 2 and 3 both map to 0x83.
    switch (bankSwitch & 0x03) {
        case 0:
            return 0x81;
        case 1:
            return 0x82;
        default:
            return 0x83;
    }
}

uint8_t registerBank(uint8_t value) {
    // For example, mask 0x30, factor 0x10 and value 0x25 give 0x20 / 0x10 = 2. A factor of 0 gives
    // 0 instead of dividing.
    return gBanking.factor ? static_cast<uint8_t>((value & gBanking.mask) / gBanking.factor) : 0;
}

// In any other mode, selecting does nothing, reading answers 0 and translation returns the address
// unchanged.
bool switching() {
    return gBanking.mode == kBankModeRegister || gBanking.mode == kBankModeOnChip;
}

// ---- start-time transfer ---------------------------------------------------------
std::vector<RecordedWrite> piecesOf(uint8_t space) {
    // Pieces keep the order of recordedWrites.
    std::vector<RecordedWrite> out;
    for (const RecordedWrite& w : recordedWrites())
        if (static_cast<uint8_t>(w.start >> 16) == space) out.push_back(w);
    return out;
}

// Where a space's range begins and ends (offsets). A bank's code sits in
// the window: starting it at offset 0 would write the image's unheld bytes
// over the common area, so a bank's range starts at its lowest piece.
struct SpaceRange {
    uint32_t begin = 0;
    uint32_t end = 0;  // the extent: highest offset + length
    uint32_t sum = 0;
};
// For example, space 0x81 pieces at 0x819000 (0x100 bytes) and 0x818800 (0x80 bytes) give begin
// 0x8800, end 0x9100 and sum 0x180. A space with no pieces gives all zeros, which callers skip.
SpaceRange rangeOf(uint8_t space) {
    SpaceRange r;
    const auto pieces = piecesOf(space);
    if (pieces.empty()) return r;
    r.begin = space == 0 ? 0 : 0xFFFF;
    for (const RecordedWrite& w : pieces) {
        r.begin = std::min(r.begin, w.start & 0xFFFF);
        r.end = std::max(r.end, (w.start & 0xFFFF) + w.length);
        r.sum += w.length;
    }
    r.end = std::min<uint32_t>(r.end, 0x10000);
    return r;
}

void uploadRange(uint8_t space, uint32_t offset, uint32_t length, uint32_t& done, uint32_t total) {
    if (total) progressSet(static_cast<int32_t>(uint64_t{done} * 100 / total));
    setStreamAddress(offset, true, true);
    // Waits in 1 ms steps while the link is busy, USB is open and the link is not lost.
    while (linkState().linkBusy && usbIo().isOpen() && !session().linkLost)
        platform::defaultClock().sleep(1);
    std::vector<uint8_t> bytes(kUploadChunk);
    // A lost link ends the loop early.
    for (uint32_t at = 0; at < length && !session().linkLost;) {
        const uint32_t n = std::min(kUploadChunk, length - at);
        // The image address is the space in bits 16–23 and the offset below them.
        copyFromCodeImage(uint32_t{space} << 16 | (offset + at), bytes.data(), static_cast<int>(n));
        writeBulk(bytes.data(), n);
        platform::defaultClock().sleep(kUploadPauseMs);
        at += n;
        done += n;
        if (total) progressSet(static_cast<int32_t>(uint64_t{done} * 100 / total));
    }
}

void uploadSpace(uint8_t space) {
    const SpaceRange r = rangeOf(space);
    uint32_t done = 0;
    // Without executableOnly, one span from begin to end is sent, gaps included. Otherwise only
    // the recorded pieces are sent, with progress measured over their sum.
    if (!settings().executableOnly) {
        if (r.end > r.begin) uploadRange(space, r.begin, r.end - r.begin, done, r.end - r.begin);
        return;
    }
    for (const RecordedWrite& w : piecesOf(space))
        uploadRange(space, w.start & 0xFFFF, w.length, done, r.sum);
}

void downloadRange(uint8_t space, uint32_t offset, uint32_t length, uint32_t& done,
                   uint32_t total) {
    std::vector<uint8_t> bytes(length);
    // Maps a range's own percent onto the whole space. For example, done 0x100, length 0x100,
    // total 0x400 at 50% gives (0x100 + 0x80) × 100 / 0x400 = 37.
    const auto stepped = [&](int percent) {
        if (total)
            progressSet(static_cast<int32_t>((uint64_t{done} + uint64_t{length} * percent / 100) *
                                             100 / total));
    };
    const bool read = static_cast<int>(length) > kShortReadLimit
                          ? readCodeStream(bytes.data(), offset, static_cast<int>(length), stepped)
                          : readCodeChunks(bytes.data(), offset, static_cast<int>(length), stepped);
    // The image is updated only if the read succeeded, but done advances either way.
    if (read)
        storeCodeImage(uint32_t{space} << 16 | offset, bytes.data(), static_cast<int>(length));
    done += length;
}

void downloadSpace(uint8_t space, bool whole) {
    const SpaceRange r = rangeOf(space);
    uint32_t done = 0;
    // whole forces one contiguous span even when executableOnly is set.
    if (whole || !settings().executableOnly) {
        if (r.end > r.begin) downloadRange(space, r.begin, r.end - r.begin, done, r.end - r.begin);
        return;
    }
    for (const RecordedWrite& w : piecesOf(space))
        downloadRange(space, w.start & 0xFFFF, w.length, done, r.sum);
}

// The common area, then each bank that holds code; labels name bank numbers.
template <typename Transfer>
void everySpace(const char* commonLabel, const char* bankLabel, Transfer transfer) {
    // The common area is always transferred. Banks run from kFirstBankSpace while the link holds,
    // and only spaces with an image page are visited. Each is labelled and selected as space −
    // kFirstBankSpace.
    progressStart(commonLabel);
    selectCodeBank(0);
    transfer(0);
    for (int space = kFirstBankSpace; space <= kLastBankSpace && !session().linkLost; ++space) {
        if (!codeImagePageExists(static_cast<uint8_t>(space))) continue;
        char label[64];
        std::snprintf(label, sizeof label, bankLabel, space - kFirstBankSpace);
        progressStart(label);
        selectCodeBank(static_cast<uint8_t>(space - kFirstBankSpace));
        transfer(static_cast<uint8_t>(space));
    }
    progressEnd();
}

}  // namespace

const CodeBankingDescription& codeBankingDescription() {
    return gBanking;
}

bool detectCodeBanking() {
    // The description is reset first. If no bank page exists, the fields are filled but active
    // stays false.
    gBanking = CodeBankingDescription{};
    const AgdiProject* project = host().project;
    if (project == nullptr || !(project->projectFlags & AG_PROJECT_BANKING)) return false;
    uint32_t values[kCount] = {};
    for (int i = 0; i < kCount; ++i) {
        const std::string name = kSymbols[i];
        if (!lookUpSymbol("?" + name, values[i]) && !lookUpSymbol(name, values[i])) return false;
    }
    // Every value except the SFR and switch addresses is cut to 8 bits.
    gBanking.bankCount = static_cast<uint8_t>(values[kNBanks]);
    gBanking.mode = static_cast<uint8_t>(values[kMode]);
    gBanking.mask = static_cast<uint8_t>(values[kMask]);
    gBanking.factor = static_cast<uint8_t>(values[kFactor]);
    gBanking.resetBank = static_cast<uint8_t>(values[kResetBank]);
    gBanking.bankSfr = values[kCurrentBank];
    gBanking.switchBank = values[kSwitchBank];
    // Banking counts as active only when the code image holds at least one bank page.
    for (int space = kFirstBankSpace; space <= kLastBankSpace; ++space) {
        if (!codeImagePageExists(static_cast<uint8_t>(space))) continue;
        gBanking.active = true;
        outputText(kDetected);
        return true;
    }
    return false;
}

// In register mode the value is bank × factor, so bank 2 with factor 0x10 writes 0x20. In on-chip
// mode, banks 0 and 1 write 0, bank 2 writes 1 and any higher bank writes 2.
void selectCodeBank(uint8_t bank) {
    uint8_t value = 0;
    if (gBanking.mode == kBankModeRegister)
        value = static_cast<uint8_t>(bank * gBanking.factor);
    else if (gBanking.mode == kBankModeOnChip)
        value = bank <= 1 ? 0 : bank == 2 ? 1 : 2;
    else
        return;
    (void)writeSfrDirect(bankRegister(), &value, 1);
}

uint8_t readCurrentBank() {
    if (gBanking.mode == kBankModeRegister) {
        if (gBanking.factor == 0) return kFirstBankSpace;
        return static_cast<uint8_t>(kFirstBankSpace + registerBank(readSfrByte(bankRegister())));
    }
    if (gBanking.mode == kBankModeOnChip) {
        const uint8_t bankSwitch = readSfrByte(flash_sfr::kBankSwitch);
        // BANK_SWITCH is read first, but a PC below the window answers kFirstBankSpace whatever it
        // holds.
        if ((readPc() & 0xFFFF) < kWindowBase) return kFirstBankSpace;
        return onChipWindowSpace(bankSwitch);
    }
    return 0;
}

uint32_t translateBankedAddress(uint32_t address) {
    if (gBanking.mode == kBankModeRegister) {
        const uint8_t bank = registerBank(readSfrByte(bankRegister()));
        // Replaces bits 16–23 with the current bank's space and keeps all other bits. For example,
        // with bank 2, 0x00C123 becomes 0x82C123.
        return (address & 0xFF00FFFF) | uint32_t{static_cast<uint8_t>(kFirstBankSpace + bank)}
                                            << 16;
    }
    if (gBanking.mode == kBankModeOnChip) {
        const uint8_t bankSwitch = readSfrByte(flash_sfr::kBankSwitch);
        const uint32_t offset = address & 0xFFFF;
        // Common offsets keep space 0; window offsets take the space chosen by BANK_SWITCH. Both
        // are tagged kCodeTag.
        if (offset < kWindowBase) return kCodeTag | offset;
        return kCodeTag | offset | uint32_t{onChipWindowSpace(bankSwitch)} << 16;
    }
    return address;
}

uint8_t currentWindowSpace() {
    if (!gBanking.active) return 0;
    if (gBanking.mode != kBankModeRegister && gBanking.mode != kBankModeOnChip) return 0;
    // The space is taken by translating the window base.
    return static_cast<uint8_t>(translateBankedAddress(kWindowBase) >> 16);
}

bool selectsCodeBank(uint8_t sfr) {
    return gBanking.active &&
           (gBanking.mode == kBankModeRegister || gBanking.mode == kBankModeOnChip) &&
           sfr == bankRegister();
}

// Returns the space the window would show once value is written to sfr, or 0 when sfr is not the
// bank register.
uint8_t windowSpaceAfterWrite(uint8_t sfr, uint8_t value) {
    if (!selectsCodeBank(sfr)) return 0;
    if (gBanking.mode == kBankModeOnChip) return onChipWindowSpace(value);
    return static_cast<uint8_t>(kFirstBankSpace + registerBank(value));
}

void bankedCodeTransfer() {
    // If code access cannot be guarded, nothing is transferred; the guard is released at the end.
    if (!guardCodeAccess(true)) return;
    const uint8_t upload = session().sessionUpload;
    // Uploads only when an upload is asked for without the into-flash bit.
    if (upload != 0 && !(upload & kUploadIntoFlash))
        everySpace(kUploadCommon, kUploadBank, uploadSpace);
    if (session().sessionDownload) {
        // Reads whole spans when uploading into flash or when there was no upload.
        const bool whole = (upload & kUploadIntoFlash) || upload == 0;
        everySpace(kDownloadCommon, kDownloadBank,
                   [whole](uint8_t space) { downloadSpace(space, whole); });
    }
    (void)guardCodeAccess(false);
}

void readBankedCode(uint32_t address, const Progress& progress, uint8_t* buffer, int length) {
    // Plain addresses, or modes without switching, are read directly at their 24-bit address.
    if (!(address & kBankedAddressBit) || !switching()) {
        (void)readCode(buffer, address & 0xFFFFFF, length, progress, false);
        return;
    }
    // The register itself is put back: a bank number read back from it is not
    // always the value the program wrote (BANK_SWITCH with a PC in the common
    // area reads as bank 0).
    const uint8_t kept = readSfrByte(bankRegister());
    // The bank is the space in bits 16–23 minus kFirstBankSpace, and the read uses the 16-bit
    // offset.
    selectCodeBank(static_cast<uint8_t>(((address >> 16) & 0xFF) - kFirstBankSpace));
    (void)readCode(buffer, address & 0xFFFF, length, progress, true);
    (void)writeSfrDirect(bankRegister(), &kept, 1);
}

void installCodeBankingHooks() {
    CodeBankingHooks& hooks = codeBanking();
    hooks.detect = detectCodeBanking;
    hooks.transfer = bankedCodeTransfer;
    hooks.readBanked = readBankedCode;
    hooks.translate = translateBankedAddress;
}

void resetCodeBankingState() {
    gBanking = CodeBankingDescription{};
}

}  // namespace telvora
