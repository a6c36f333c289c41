#include "driver/flash/download.h"

#include <algorithm>
#include <cstdio>

#include "driver/flash/algorithm.h"
#include "driver/flash/flash_texts.h"
#include "driver/link/codetransfer.h"
#include "driver/link/commands.h"
#include "driver/session/diagnostics.h"
#include "driver/session/memory.h"
#include "driver/session/state.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {

bool selected(int32_t bit) {
    return (settings().downloadFlags & bit) != 0;
}

void errorText(const char* format, uint32_t address) {
    char text[64];
    std::snprintf(text, sizeof text, format, address & 0xFFFFFF);
    outputFormat(flash_text::kError, text);
}

void progressOf(uint64_t done, uint32_t total) {
    if (total != 0) progressSet(static_cast<int32_t>(std::min<uint64_t>(100, done * 100 / total)));
}

void diagnosticBanner(const char* title) {
    diagnosticLine(flash_text::diag::kRule);
    diagnosticLine("%s", title);
    diagnosticLine(flash_text::diag::kRule);
}

// The flash changed under the driver's copies of code and SFRs (the
// algorithm writes SFRs past the SFR image).
void flashContentChanged() {
    dropCodeImage();
    dropDataImages();
}

// The reads that settle a wide code bus before verification; the data is
// not used.
void busWidthDummyRead() {
    const int width = busWidth();
    if (width == 1) return;
    uint8_t bytes[4];
    (void)readCode(bytes, static_cast<uint32_t>(width), width, nullptr, false);
    (void)readCode(bytes, 0, width, nullptr, false);
}

// 0, or the failing write's result (the after-program hook is skipped then).
uint32_t programSegments(const FlashAlgorithm& alg) {
    progressStart(flash_text::kLoading);
    endFastWriteMode();
    diagnosticBanner(flash_text::diag::kProgramming);
    if (alg.beforeProgram) alg.beforeProgram();
    const AgdiSegment* segment = firstSegment();
    progressSet(0);
    (void)guardCodeAccess(true);
    uint64_t programmed = 0;
    for (; segment != nullptr; segment = nextSegment(segment)) {
        uint32_t errorAddress = 0;
        const uint32_t rc = alg.write(segment->start, segment->data, segment->length, &errorAddress,
                                      segment->total);
        if (rc != 0) {
            errorText(flash_text::kWriteFailedAt, rc);
            progressEnd();
            (void)guardCodeAccess(false);
            return rc;
        }
        programmed += segment->length;
        progressOf(programmed, segment->total);
    }
    progressSet(100);
    if (alg.afterProgram) alg.afterProgram();
    (void)guardCodeAccess(false);
    if (alg.report) alg.report(kWriteDone, static_cast<int>(programmed));
    progressEnd();
    endFastWriteMode();
    return 0;
}

uint32_t verifySegments(const FlashAlgorithm& alg) {
    progressStart(flash_text::kVerifying);
    busWidthDummyRead();
    diagnosticBanner(flash_text::diag::kVerify);
    uint64_t verified = 0;
    for (const AgdiSegment* s = firstSegment(); s != nullptr; s = nextSegment(s)) {
        uint32_t failing = 0;
        const uint32_t rc = alg.verify(s->start, s->data, s->length, &failing, s->total);
        if (rc != 0) {
            errorText(flash_text::kVerifyFailedAt, failing);
            return rc;
        }
        verified += s->length;
        progressOf(verified, s->total);
    }
    progressSet(100);
    if (alg.report) alg.report(kVerifyDone, static_cast<int>(verified));
    return 0;
}

// Where a segment byte lies in the flash: a code bank's offsets 0x8000 up
// follow the banks before it, banks 0 and 1 are the plain 64 KB.
uint64_t flashOffsetOf(uint32_t address) {
    const uint8_t space = static_cast<uint8_t>(address >> 16);
    if (space < kFirstBankSpace) return address & 0xFFFFFF;
    const uint32_t bank = space - kFirstBankSpace;
    if (bank <= 1) return address & 0xFFFF;
    return uint64_t{bank} * kBankBase + (address & (kBankBase - 1));
}

// A program with bytes beyond the flash is refused before anything is
// erased: the first host address that does not fit is named with the size.
bool programFitsFlash() {
    const uint64_t size = flashSize();
    if (size == 0) return true;  // no flash layout set: nothing to measure against
    for (const AgdiSegment* s = firstSegment(); s != nullptr; s = nextSegment(s)) {
        const uint64_t at = flashOffsetOf(s->start);
        if (at + s->length <= size) continue;
        const uint32_t outside = s->start + static_cast<uint32_t>(at < size ? size - at : 0);
        char text[160];
        std::snprintf(text, sizeof text, flash_text::kBeyondFlash, outside & 0xFFFFFF,
                      static_cast<unsigned long long>(size));
        outputFormat(flash_text::kError, text);
        return false;
    }
    return true;
}

}  // namespace

uint32_t prepareFlashDownload() {
    session().flashMode = true;
    if (!programFitsFlash()) {
        session().flashMode = false;
        return 1;
    }
    (void)guardCodeAccess(true);
    installTelvoraAlgorithm();
    const FlashAlgorithm& alg = flashAlgorithm();
    int failedKind = -1;
    if (selected(download_bit::kSectorErase) && alg.sectorErase && alg.sectorErase() != 0)
        failedKind = kSectorEraseFailed;
    else if (selected(download_bit::kChipErase) && alg.chipErase && alg.chipErase() != 0)
        failedKind = kChipEraseFailed;
    if (selected(download_bit::kSectorErase | download_bit::kChipErase)) flashContentChanged();
    if (failedKind >= 0 && alg.report) alg.report(failedKind, 0);
    (void)guardCodeAccess(false);
    return failedKind >= 0 ? 1 : 0;
}

uint32_t runFlashDownload() {
    if (!programFitsFlash()) {
        session().flashMode = false;
        return 1;
    }
    const FlashAlgorithm& alg = flashAlgorithm();
    if (alg.blankCheck) {
        if (const uint32_t rc = alg.blankCheck(); rc != 0) {
            // The check's bar would otherwise stay up: nothing else ends it.
            progressEnd();
            return rc;
        }
    }
    return programAndVerify();
}

uint32_t programAndVerify() {
    platform::defaultClock().sleep(kProgramPauseMs);
    const FlashAlgorithm& alg = flashAlgorithm();
    uint32_t result = 0;
    if (selected(download_bit::kProgram) && alg.write) {
        result = programSegments(alg);
        flashContentChanged();
    }
    if (result == 0 && selected(download_bit::kVerify) && alg.verify) result = verifySegments(alg);
    progressEnd();
    if (alg.afterDownload) alg.afterDownload();
    session().flashMode = false;
    return result;
}

}  // namespace telvora
