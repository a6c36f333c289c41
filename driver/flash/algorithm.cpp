/*
 * Drives the chip's flash controller through its SFRs and fills the table of flash operations that
 * the download flow calls. The layout comes from the settings: the size is flashCount × flashCes
 * KB, and anything over 64 KB is banked as 32 KB pieces. Piece 0 is the common area in space 0,
 * and piece i lives in space 0x80+i at base 0x8000. Erase, write and verify each select a bank and
 * then run an SFR sequence before data streams. That sequence sets PWE, writes the load registers
 * and the command byte, then sets the stream address. Sector erase and blank check walk only the
 * pieces that hold loaded segments.
 */
#include "driver/flash/algorithm.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "driver/flash/blank_check.h"
#include "driver/flash/flash_texts.h"
#include "driver/flash/write_cache.h"
#include "driver/link/codetransfer.h"
#include "driver/link/commands.h"
#include "driver/session/diagnostics.h"
#include "driver/session/state.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {

// These are indexes into settings().flashCmd, picking the command byte sent to the controller for
// a write, a chip erase or a sector erase.
constexpr int kWriteCommandByte = 0;
constexpr int kChipEraseCommandByte = 1;
constexpr int kSectorEraseCommandByte = 2;

uint8_t commandByte(int which) {
    return settings().flashCmd[which];
}

uint8_t blankValue() {
    return settings().blankValue;
}

// Does a read-modify-write of the PWE bit, so the SFR's other bits are kept; if the read fails,
// nothing is written.
void setPwe(bool on) {
    diagnosticLine(on ? flash_text::diag::kPweOn : flash_text::diag::kPweOff);
    updateSfrBits(flash_sfr::kPwe, flash_sfr::kPweBit, on);
}

void writeCommandRegister(uint8_t value) {
    (void)writeSfrDirect(flash_sfr::kCommand, &value, 1);
}

// The erase of chip blocks and sectors: a command and one dummy byte
// streamed to the block's or sector's address.
void eraseAt(uint32_t address, uint8_t command) {
    // The load registers go first, then the command, then the stream address. Only the low 16 bits
    // of the address are used, so the caller must already have selected the bank. For example,
    // 0x12345 streams to 0x2345 + 3 = 0x2348.
    writeLoadRegisters();
    writeCommandRegister(command);
    setStreamAddress((address & 0xFFFF) + kEraseAddressOffset, true, false);
    const uint8_t dummy = blankValue();
    writeBulkPadded(&dummy, 1, 0);
}

// The result is clamped to 100, and a total of 0 counts as complete. For example, done 0x3000 of
// total 0x2100 gives 145, which is returned as 100.
int32_t percentOf(uint64_t done, uint64_t total) {
    if (total == 0) return 100;
    return static_cast<int32_t>(std::min<uint64_t>(100, done * 100 / total));
}

// Area i of the banked layout: the common area, then code banks 1, 2, ...
struct Piece {
    uint8_t space;
    uint32_t base;
};
// Piece 0 is {space 0, base 0}; piece 2 is {space 0x82, base 0x8000}.
Piece pieceOf(int i) {
    if (i == 0) return {0, 0};
    return {static_cast<uint8_t>(kFirstBankSpace + i), kBankBase};
}

// Runs body on each area of the banked layout that holds loaded code, with
// its bank selected and its progress bar started; stops at a non-zero result.
template <typename Body>
uint32_t forEachLoadedPiece(const char* commonLabel, const char* bankLabel, Body body) {
    for (int i = 0; i < flashPieceCount(); ++i) {
        const Piece piece = pieceOf(i);
        // A length of 0 means no loaded code lies in this piece, so it is skipped without a bank
        // switch or a progress bar.
        const uint32_t length = segmentExtent(piece.base, piece.space);
        if (length == 0) continue;
        selectFlashBank(piece.space);
        char label[64];
        // bankLabel is a printf format that takes the piece number i.
        if (i == 0)
            std::snprintf(label, sizeof label, "%s", commonLabel);
        else
            std::snprintf(label, sizeof label, bankLabel, i);
        progressStart(label);
        // A non-zero result from body is returned at once, and the later pieces are not visited.
        if (const uint32_t rc = body(i, piece, length); rc != 0) return rc;
    }
    return 0;
}

// The common format takes only the count; the bank format takes the piece number and then the
// count.
void outputPieceDone(int i, const char* commonFormat, const char* bankFormat, int count) {
    if (i == 0)
        outputFormat(commonFormat, count);
    else
        outputFormat(bankFormat, i, count);
}

void outputBlankFailure(const char* text) {
    outputText(text);
}

}  // namespace

// A function-local static, so every caller shares the same table, which is built on first use.
FlashAlgorithm& flashAlgorithm() {
    static FlashAlgorithm table;
    return table;
}

uint32_t installTelvoraAlgorithm() {
    FlashAlgorithm& t = flashAlgorithm();
    // Resetting to a default table leaves afterDownload null, since no Telvora operation fills it.
    t = FlashAlgorithm{};
    t.sectorErase = telvoraSectorsErase;
    t.chipErase = telvoraEraseChip;
    t.blankCheck = telvoraCheckBlank;
    t.write = telvoraCachedWrite;
    t.verify = telvoraFlashVerify;
    t.report = reportFlashResult;
    t.beforeProgram = resetWriteCache;
    t.afterProgram = flushWriteCache;
    pause(kInstallPauseMs);
    return 0;
}

uint64_t flashSize() {
    const Settings& s = settings();
    // A negative flashCes counts as 0, giving size 0. For example, flashCount 4 with flashCes 64
    // gives 4 × 64 × 1024 = 262144 bytes.
    return uint64_t{s.flashCount} * static_cast<uint64_t>(std::max(0, s.flashCes)) * 1024;
}

bool flashIsBanked() {
    // Exactly 64 KB is still flat; only larger sizes are banked.
    return flashSize() > kFlatLimit;
}

int flashPieceCount() {
    // The count is the size divided by 32 KB, cut to 8 bits. 256 KB gives 8 pieces, and 8 MB wraps
    // to 0.
    return static_cast<uint8_t>(flashSize() / kPieceSize);
}

const AgdiSegment* firstSegment() {
    return nextSegment(nullptr);
}

// The host walks the segments; a null previous asks for the first one. A segment of length 0 ends
// the walk just as null does.
const AgdiSegment* nextSegment(const AgdiSegment* previous) {
    auto* next = static_cast<const AgdiSegment*>(
        hostCall(AG_CB_SEGMENTS, const_cast<AgdiSegment*>(previous)));
    return next != nullptr && next->length != 0 ? next : nullptr;
}

// The space comes from bits 16–23 of a segment's start. For example, a segment at 0x829000 of
// length 0x1000 in space 0x82 gives highest 0xA000; minus base 0x8000, that is 0x2000.
uint32_t segmentExtent(uint32_t base, uint8_t space) {
    uint32_t highest = 0;
    for (const AgdiSegment* s = firstSegment(); s != nullptr; s = nextSegment(s)) {
        if (static_cast<uint8_t>(s->start >> 16) != space) continue;
        highest = std::max(highest, (s->start & 0xFFFF) + s->length);
    }
    if (space == 0) return highest;
    return highest > base ? highest - base : 0;
}

void selectFlashBank(uint8_t space) {
    // Space 0 and space 0x81 both write 0, and space 0x82 writes 1; bit 7 of the space is dropped
    // before subtracting 1.
    const uint8_t value = space != 0 ? static_cast<uint8_t>((space & 0x7F) - 1) : 0;
    diagnosticLine(flash_text::diag::kBankSwitch, value);
    (void)writeSfrDirect(flash_sfr::kBankSwitch, &value, 1);
}

void updateSfrBits(uint8_t sfr, uint8_t mask, bool set) {
    uint8_t value = 0;
    if (!readSfrDirect(sfr, &value, 1)) return;
    value = set ? static_cast<uint8_t>(value | mask) : static_cast<uint8_t>(value & ~mask);
    (void)writeSfrDirect(sfr, &value, 1);
}

void writeLoadRegisters() {
    const Settings& s = settings();
    // Bit i of loadEnable decides whether loadSfr[i] is written to kLoad[i]. For example, 0x5
    // writes registers 0 and 2.
    for (int i = 0; i < 4; ++i) {
        if ((s.loadEnable >> i & 1) == 0) continue;
        diagnosticLine(flash_text::diag::kLoadRegister, s.loadSfr[i], flash_sfr::kLoad[i]);
        (void)writeSfrDirect(flash_sfr::kLoad[i], &s.loadSfr[i], 1);
    }
}

void eraseChipBlock(uint32_t address) {
    const uint8_t command = commandByte(kChipEraseCommandByte);
    diagnosticLine(flash_text::diag::kChipEraseCommand, address & 0xFF, command);
    eraseAt(address, command);
    setPwe(false);  // the chip-erase path never sets it, but leaves it clear
}

uint32_t telvoraEraseChip() {
    diagnosticLine(flash_text::diag::kEraseChip);
    // Each of the flashCount blocks is flashCes KB. With 64 KB blocks, block 2 starts at 0x20000,
    // so a banked chip passes space 2 to selectFlashBank, which writes 1.
    const uint32_t block = static_cast<uint32_t>(std::max(0, settings().flashCes)) * 1024;
    const bool banked = flashIsBanked();
    progressStart(flash_text::kChipErase);
    progressSet(0);
    for (uint32_t i = 0; i < settings().flashCount; ++i) {
        const uint32_t address = i * block;
        if (banked) selectFlashBank(static_cast<uint8_t>(address >> 16));
        eraseChipBlock(address);
    }
    outputText(flash_text::kChipEraseDone);
    progressSet(100);
    progressEnd();
    return 0;
}

int localSectorErase(uint32_t start, uint32_t length) {
    diagnosticLine(flash_text::diag::kLocalSectorErase, start, length);
    // flashSes is checked to be positive only in telvoraSectorsErase. The count rounds up. For
    // example, length 0x2100 with sector 0x1000 erases at offsets 0, 0x1000 and 0x2000, which is 3
    // sectors, and the last progress value clamps to 100.
    const auto sector = static_cast<uint32_t>(settings().flashSes);
    const uint8_t command = commandByte(kSectorEraseCommandByte);
    progressSet(0);
    int count = 0;
    uint32_t address = start;
    for (uint32_t offset = 0; offset < length; offset += sector, address += sector) {
        diagnosticLine(flash_text::diag::kSectorEraseCommand, address & 0xFF, command);
        eraseAt(address, command);
        pause(kChunkPauseMs);
        progressSet(percentOf(uint64_t{offset} + sector, length));
        ++count;
    }
    progressSet(100);
    progressEnd();
    return count;
}

uint32_t telvoraSectorsErase() {
    diagnosticLine(flash_text::diag::kSectorsErase);
    // A sector size of 0 would erase the same sector for ever.
    if (settings().flashSes <= 0) {
        outputFormat(flash_text::kError, flash_text::kNoSectorSize);
        return 1;
    }
    // PWE stays set across the whole erase and is cleared afterwards. The result is 0 whenever the
    // sector size is valid.
    setPwe(true);
    if (!flashIsBanked()) {
        // The flat layout erases from 0 up to the extent of space 0 only.
        const uint32_t length = segmentExtent(0, 0);
        progressStart(flash_text::kSectorErase);
        selectFlashBank(0);
        outputFormat(flash_text::kSectorEraseDone, localSectorErase(0, length));
    } else {
        (void)forEachLoadedPiece(flash_text::kCommonSectorErase, flash_text::kBankSectorErase,
                                 [](int i, const Piece& piece, uint32_t length) {
                                     // Each loaded piece is erased from its base for its extent.
                                     // The lambda always returns 0, so every loaded piece is
                                     // visited.
                                     outputPieceDone(i, flash_text::kCommonSectorEraseDone,
                                                     flash_text::kBankSectorEraseDone,
                                                     localSectorErase(piece.base, length));
                                     return 0u;
                                 });
    }
    setPwe(false);
    return 0;
}

uint32_t telvoraCheckBlank() {
    // Without the blank-check download bit, this returns 0 and does nothing.
    if ((settings().downloadFlags & download_bit::kBlankCheck) == 0) return 0;
    diagnosticLine(flash_text::diag::kCheckBlank);
    if (!flashIsBanked()) {
        progressStart(flash_text::kCheckBlank);
        selectFlashBank(0);
        // In the flat case, each failing address is printed through outputBlankFailure, and
        // flashBlankCheck's result is returned.
        uint32_t errors = 0;
        const uint32_t rc =
            flashBlankCheck(0, segmentExtent(0, 0), progressSet, outputBlankFailure, errors);
        outputFormat(flash_text::kCheckBlankDone, static_cast<int>(errors));
        return rc;
    }
    return forEachLoadedPiece(
        flash_text::kCheckBlankCommon, flash_text::kCheckBlankBank,
        [](int i, const Piece& piece, uint32_t length) {
            uint32_t errors = 0;
            // In the banked case, no message callback is passed. A piece's summary is printed only
            // when its result is 0; a non-zero result stops the remaining pieces.
            const uint32_t rc = flashBlankCheck(piece.base, length, progressSet, nullptr, errors);
            if (rc == 0)
                outputPieceDone(i, flash_text::kCommonCheckBlankDone,
                                flash_text::kBankCheckBlankDone, static_cast<int>(errors));
            return rc;
        });
}

// A unit of 0 or 1 adds no padding. For example, unit 4 with address 0x12346 and length 5 gives
// head 0x2346 % 4 = 2 and tail (4 − 7 % 4) % 4 = 1, so 8 bytes are written from 0x12344.
Alignment writeAlignment(uint32_t address, uint32_t length) {
    const uint32_t unit = settings().writeUnit;
    if (unit <= 1) return {};
    Alignment a;
    a.head = (address & 0xFFFF) % unit;
    a.tail = (unit - (a.head + length) % unit) % unit;
    return a;
}

uint32_t telvoraFlashWrite(uint32_t address, const uint8_t* data, uint32_t length) {
    diagnosticLine(flash_text::diag::kFlashWrite, address, length);
    // An empty write returns before PWE or any SFR is touched.
    if (length == 0) return 0;
    const Alignment a = writeAlignment(address, length);
    std::vector<uint8_t> aligned;
    if (a.head != 0 || a.tail != 0) {
        // The padded buffer is filled with the blank value, and the data is placed at offset head.
        aligned.assign(a.head + length + a.tail, blankValue());
        std::copy(data, data + length, aligned.begin() + a.head);
        data = aligned.data();
        length = static_cast<uint32_t>(aligned.size());
    }
    setPwe(true);
    selectFlashBank(static_cast<uint8_t>(address >> 16));
    writeLoadRegisters();
    const uint8_t command = commandByte(kWriteCommandByte);
    diagnosticLine(flash_text::diag::kWriteCommand, command);
    writeCommandRegister(command);
    // The stream address is the padded start's low 16 bits. PWE, the bank, the load registers and
    // the command must all be in place before any data streams.
    setStreamAddress((address - a.head) & 0xFFFF, true, false);
    pause(kChunkPauseMs);
    for (uint32_t done = 0; done < length;) {
        // Data is sent in chunks of kWriteChunk (1024). For example, 2500 bytes go as 1024, 1024
        // and 452.
        const uint32_t chunk = std::min(kWriteChunk, length - done);
        // Bytes added for the bus width are programmed too: the blank value
        // leaves flash as it is, where another segment may need it.
        writeBulkPadded(data + done, static_cast<int>(chunk), blankValue());
        pause(kChunkPauseMs);
        done += chunk;
    }
    // The result is always 0; the results of the SFR writes are not checked.
    setPwe(false);
    return 0;
}

uint32_t telvoraFlashVerify(uint32_t address, const uint8_t* data, uint32_t length,
                            uint32_t* failingAddress, uint32_t) {
    diagnosticLine(flash_text::diag::kFlashVerify, address, length);
    const Alignment a = writeAlignment(address, length);
    // The same padded range as the write is read back, but only the length data bytes at offset
    // head are compared.
    std::vector<uint8_t> read(a.head + length + a.tail);
    selectFlashBank(static_cast<uint8_t>(address >> 16));
    if (!readCode(read.data(), (address - a.head) & 0xFFFFFF, static_cast<int>(read.size()),
                  nullptr, false)) {
        // A failed read reports the first requested address, ends the progress bar and returns 1.
        if (failingAddress) *failingAddress = address;
        progressEnd();
        return 1;
    }
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t got = read[a.head + i];
        if (got == data[i]) continue;
        diagnosticLine(flash_text::diag::kMismatch, address + i, got, data[i]);
        // Only the first mismatch is reported. The total parameter is not used.
        if (failingAddress) *failingAddress = address + i;
        return 1;
    }
    return 0;
}

uint32_t reportFlashResult(int kind, int count) {
    // A kind outside kResults prints nothing; the result is always 0.
    if (kind < 0 || kind >= static_cast<int>(std::size(flash_text::kResults))) return 0;
    outputFormat(flash_text::kResults[kind], count);
    return 0;
}

}  // namespace telvora
