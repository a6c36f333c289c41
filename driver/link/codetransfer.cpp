/*
 * Moves code memory between host and probe over the link. Short reads go as kReadCode packets of
 * at most kMaxReadBytes each. Long reads stream everything but a final kShortTransferLimit bytes
 * and read that tail in packets. Writes first set a stream address and then send the driver's code
 * image in blocks, split at 64 KB page boundaries. The bus width (1, 2 or 4) decides word
 * alignment and padding, and the probe firmware version picks the block sizes and the read path.
 * Most steps check session().linkLost and skip sending once it is set.
 */
#include "driver/link/codetransfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/memory.h"
#include "driver/session/state.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {

constexpr int kSmallStreamBlock = 2048;
constexpr int kBigBlock = 4096;
constexpr int kOldFirmwareReadBlock = 64;
constexpr uint32_t kBankAddressBit = 0x800000;
constexpr uint8_t kFlashWriteEnableBit = 0x10;  // PWE in SFR 0x87
constexpr uint8_t kAutoIncrementOn = 0x10;      // AU in SFR 0x86
constexpr uint8_t kCodeFill = 0xFF;

bool onJtagOrYbus() {
    return settings().interfaceType != INTERFACE_WBUS;
}

// Nothing is reported without a callback or when total is 0. For example, 1024 done of 4096
// reports 25.
void report(const Progress& progress, int64_t done, int64_t total) {
    if (progress && total > 0) progress(static_cast<int>(done * 100 / total));
}

void waitWhileLinkBusy() {
    // A closed link keeps linkBusy set for good; nothing will clear it.
    while (linkState().linkBusy && !session().linkLost && usbIo().isOpen()) pause(1);
}

}  // namespace

// Any setting other than 2 or 4 counts as a byte-wide bus.
int busWidth() {
    const int n = settings().busWidth;
    return n == 2 || n == 4 ? n : 1;
}

// Returns the bytes to add so that n fills whole bus words. With width 4 and n 6 it gives 2, and
// with width 2 an odd n gives 1.
int padLength(int n) {
    switch (busWidth()) {
        case 2:
            return n % 2;
        case 4:
            return n % 4 == 0 ? 0 : 4 - n % 4;
        default:
            return 0;
    }
}

// The version is rounded to whole hundredths, so 2.5 becomes 250 and the thresholds compare as
// integers.
int firmwareVersionHundredths() {
    return static_cast<int>(std::lround(ipCaps().probeFirmware * 100.0));
}

int streamBlockSize() {
    return firmwareVersionHundredths() >= kFirmwareBigBlocks ? kBigBlock : kSmallStreamBlock;
}

// Old firmware reads 64 bytes per block. Newer firmware uses codeLimit when it lies in 1 to 4095,
// and 4096 otherwise.
int readBlockSize() {
    if (firmwareVersionHundredths() < kFirmwareBigBlocks) return kOldFirmwareReadBlock;
    const int limit = settings().codeLimit;
    return limit >= 1 && limit <= kBigBlock - 1 ? limit : kBigBlock;
}

namespace {

// Reads the bus word holding `address` and takes the bytes up to the next
// word boundary, so that the rest of the read starts aligned.
int alignHead(uint8_t*& buffer, uint32_t& address, int& length) {
    // Returns -1 when the word read fails, 0 when nothing needs aligning, or else the bytes taken.
    // With width 4, address 0x1002 and length 10, it reads the word at 0x1000 and copies its bytes
    // 2 and 3, leaving address 0x1004 and length 8.
    const int n = busWidth();
    if (n == 1 || address % n == 0) return 0;
    uint8_t word[4];
    const uint32_t aligned = address - address % n;
    if (!readCode(word, aligned, n, nullptr, false)) return -1;
    const int skip = static_cast<int>(address % n);
    const int head = std::min(length, n - skip);
    std::memcpy(buffer, word + skip, head);
    buffer += head;
    address += head;
    length -= head;
    return head;
}

}  // namespace

bool readCode(uint8_t* buffer, uint32_t address, int length, const Progress& progress, bool bank) {
    const int firmware = firmwareVersionHundredths();
    if (length <= kMaxReadBytes) {
        if (firmware > kFirmwareYbusChunks && settings().interfaceType == INTERFACE_YBUS) {
            // On YBUS with newer firmware, a banked read sets bit 23 when the probe supports that
            // bit, and head alignment is skipped.
            if (bank && ipCaps().bankAddressBit) address += kBankAddressBit;
            return readCodeChunks(buffer, address, length, progress);
        }
        if (firmware >= kFirmwareAlignedShortReads && alignHead(buffer, address, length) < 0)
            return !session().linkLost;
        return readCodeChunks(buffer, address, length, progress);
    }
    if (length <= kShortTransferLimit) return readCodeChunks(buffer, address, length, progress);
    // A long read is aligned first, and the alignment can shorten it to the chunked limit again.
    if (alignHead(buffer, address, length) < 0) return !session().linkLost;
    if (length <= kShortTransferLimit) return readCodeChunks(buffer, address, length, progress);
    // All but the last kShortTransferLimit bytes are streamed, and the tail is read in packets at
    // the following address.
    const int streamed = length - kShortTransferLimit;
    readCodeStream(buffer, address, streamed, progress);
    if (session().linkLost) return false;
    return readCodeChunks(buffer + streamed, address + streamed, kShortTransferLimit, progress);
}

bool readCodeChunks(uint8_t* buffer, uint32_t address, int length, const Progress& progress) {
    static uint8_t reply[kReplyCapacity];
    for (int done = 0; done < length;) {
        const int count = std::min(kMaxReadBytes, length - done);
        int asked = count + padLength(count);
        if (onJtagOrYbus()) asked = std::max(asked, 2);
        uint8_t packet[5] = {cmd::kReadCode};
        putAddress24(packet + 1, address + done);
        packet[4] = static_cast<uint8_t>(asked);
        // A failed exchange ends the loop, and the result then rests only on linkLost.
        if (exchange(packet, sizeof packet, reply, kReplyCapacity) != 0) break;
        std::memcpy(buffer + done, reply, count);
        done += count;
        report(progress, done, length);
    }
    return !session().linkLost;
}

bool readCodeStream(uint8_t* buffer, uint32_t address, int length, const Progress& progress) {
    static uint8_t reply[kReplyCapacity];
    // When the link cannot be taken, nothing is read. The result is true in every case, so callers
    // test linkLost themselves.
    if (!acquireLink()) return true;
    uint8_t start[4] = {cmd::kStartReadStream};
    putAddress24(start + 1, address);
    writeCommand(start, sizeof start);
    pause(kStreamStartPauseMs);
    for (int done = 0; done < length;) {
        uint32_t count = 0;
        // Only a good block moves the stream on; a lost IP or link ends it,
        // as the stream cannot resume after either.
        if (collectReply(reply, kReplyCapacity, &count) != 0 || count == 0) break;
        const int take = std::min(static_cast<int>(count), length - done);
        std::memcpy(buffer + done, reply, take);
        done += take;
        report(progress, done, length);
    }
    // The end command and releaseLink also run when the loop stopped early, which closes the
    // stream in every case once it was started.
    const uint8_t end[] = {cmd::kEndStream};
    writeCommand(end, sizeof end);
    releaseLink();
    pause(kStreamEndPauseMs);
    return true;
}

// On YBUS with ybusSetUp, PWE is set by a read-modify-write of SFR 0x87, done only when the read
// succeeds. Auto-increment in SFR 0x86 is then set or cleared to match the probe's capability.
void setStreamAddress(uint32_t address, bool ybusSetUp, bool flashEnable) {
    if (ybusSetUp && settings().interfaceType == INTERFACE_YBUS) {
        if (flashEnable) {
            uint8_t control = 0;
            if (readSfrDirect(sfr::kFlashControl, &control, 1)) {
                control |= kFlashWriteEnableBit;
                (void)writeSfrDirect(sfr::kFlashControl, &control, 1);
            }
        }
        const uint8_t mode = ipCaps().autoIncrement ? kAutoIncrementOn : 0;
        (void)writeSfrDirect(sfr::kAutoIncrement, &mode, 1);
    }
    if (!session().linkLost) {
        uint8_t packet[4] = {cmd::kStreamAddress};
        putAddress24(packet + 1, address);
        sendCommand(packet, sizeof packet);
    }
    // The pause also runs when the link is lost.
    pause(kStreamAddressPauseMs);
}

void writeCodeStream(const uint8_t* bytes, uint32_t address, int length) {
    setStreamAddress(address, false, true);
    for (int done = 0; done < length;) {
        const int piece = std::min(kCodeWriteStreamPiece, length - done);
        if (piece > kShortTransferLimit) pause(kBulkPiecePauseMs);
        if (!session().linkLost) writeBulk(bytes + done, piece);
        done += piece;
    }
    if (length > kShortTransferLimit) pause(kWriteEndPauseMs);
}

// The bytes come from the driver's code image through copyFromCodeImage, not from a caller buffer.
void writeCodeBlock(uint32_t address, int length, const Progress& progress) {
    report(progress, 0, 1);
    setStreamAddress(address, true, true);
    waitWhileLinkBusy();
    const bool bulk = firmwareVersionHundredths() >= kFirmwareBigBlocks;
    // The four extra bytes hold the up to three fill bytes that padLength can add.
    std::vector<uint8_t> piece(streamBlockSize() + 4);
    for (int done = 0; done < length;) {
        const int count = std::min(streamBlockSize(), length - done);
        copyFromCodeImage(address + done, piece.data(), count);
        const int pad = padLength(count);
        std::fill_n(piece.begin() + count, pad, kCodeFill);
        if (!session().linkLost) {
            if (bulk)
                writeBulk(piece.data(), count + pad);
            else
                writeCommand(piece.data(), count + pad);
        }
        done += count;
        report(progress, done, length);
    }
}

void writeCode(uint32_t address, int length, const Progress& progress) {
    const uint32_t end = address + length;
    // A block that ends exactly on a page boundary stays whole. For example, address 0xFFF0 with
    // length 0x10 gives first 0x10, so nothing is left for a second block.
    if ((address & 0xFF0000) == (end & 0xFF0000) || length <= 0) {
        writeCodeBlock(address, length, progress);
        return;
    }
    // Address 0x1FFF0 with length 0x20 writes 0x10 bytes there and then 0x10 bytes from 0x20000.
    const uint32_t boundary = (address & 0xFF0000) + 0x10000;
    const int first = static_cast<int>(boundary - address);
    writeCodeBlock(address, first, progress);
    if (length > first) writeCodeBlock(boundary, length - first, progress);
}

void writeBulkPadded(const uint8_t* bytes, int length, uint8_t fill) {
    if (session().linkLost) return;
    // The copy keeps the caller's buffer unchanged while the padding goes on the end.
    std::vector<uint8_t> padded(bytes, bytes + length);
    padded.resize(length + padLength(length), fill);
    writeBulk(padded.data(), static_cast<int>(padded.size()));
}

void writeCodeByte(uint32_t address, uint8_t value) {
    const int n = busWidth();
    if (n == 1) {
        writeCodeStream(&value, address, 1);
        return;
    }
    // The probe needs the following word read before the word itself.
    const uint32_t word = address - address % n;
    uint8_t bytes[8];
    if (!readCode(bytes, word + n, n, nullptr, false)) return;
    // Eight bytes are read from the word start into bytes. Only the first n are patched and
    // written back.
    if (!readCode(bytes, word, 8, nullptr, false)) return;
    bytes[address % n] = value;
    writeCodeStream(bytes, word, n);
}

}  // namespace telvora
