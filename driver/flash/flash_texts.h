/*
 * Each text is a constexpr char array, and most are printf formats whose placeholders the callers
 * fill: %d takes a bank number or a sector or error count, %06X or 0x%.6X a 24-bit address, and
 * %llu the flash size. The download code passes kWriteFailedAt, kVerifyFailedAt and kBeyondFlash
 * through snprintf first and then hands the finished line to outputFormat inside kError, so a
 * placeholder added to one of them needs a matching argument at its call.
 */
#pragma once
// Texts of the flash download: progress labels, output-window lines, the
// blank-check question and the diagnostic trace lines.

#include "driver/session/state.h"

namespace telvora::flash_text {

// Progress labels.
constexpr char kLoading[] = "Loading...";
constexpr char kVerifying[] = "Verifying...";
constexpr char kChipErase[] = "Flash Chip erase...";
constexpr char kSectorErase[] = "Erase Flash Sectors...";
constexpr char kCommonSectorErase[] = "Common Area Sector Erase...";
// The one %d is the bank number.
constexpr char kBankSectorErase[] = "Bank %d sector erase...";
constexpr char kCheckBlank[] = "Check Blank...";
constexpr char kCheckBlankCommon[] = "Check Blank Common Area...";
constexpr char kCheckBlankBank[] = "Check Blank BANK %d...";

// Output window.
constexpr char kChipEraseDone[] = "Flash Chip Erase Done.\n";
constexpr char kSectorEraseDone[] = "Sector Erase Done: %d sectors erased.\n";
constexpr char kCommonSectorEraseDone[] = "Common Area Sector Erase Done: %d sectors erased.\n";
// The bank number comes first, then the count of erased sectors.
constexpr char kBankSectorEraseDone[] = "Bank %d Sector Erase Done: %d sectors erased.\n";
constexpr char kCheckBlankDone[] = "Check Blank Done: %d error(s).";
constexpr char kCommonCheckBlankDone[] = "Common Area Check Blank Done: %d error(s).";
constexpr char kBankCheckBlankDone[] = "Bank %d Check Blank Done: %d error(s).";
constexpr char kBlankFailedAt[] = "Flash Check Blank failed at %06X";
// programFitsFlash fills %06X with the first host address that does not fit (masked to 24 bits)
// and %llu with the size as unsigned long long, in that order.
constexpr char kBeyondFlash[] =
    "The program does not fit the flash: 0x%06X lies beyond its %llu bytes; nothing was erased "
    "or programmed.";
constexpr char kBlankStreamEnded[] =
    "Flash Check Blank: the probe sent no more data from %06X on; the rest is not checked";
constexpr char kWriteFailedAt[] = "Flash Write Failed at 0x%06X";
constexpr char kVerifyFailedAt[] = "Flash Verify Failed at 0x%06X";
// %s takes a line that is already formatted, so the texts it wraps are never formatted a second
// time.
constexpr char kError[] = "*** Error: %s\n";
constexpr char kNoSectorSize[] =
    "Sector erase size (-ASES) is 0: set the sector size in the flash download setup.";

// reportFlashResult, indexed by kind.
constexpr const char* kResults[] = {
    "Sector Erase failed.",
    "Chip Erase failed.",
    "Flash Write Done: %d bytes programmed.\n",
    "Flash Verify Done: %d bytes verified.\n",
};

// The question at a blank-check failure.
constexpr char kBlankQuestion[] = "Flash Check Blank failed at %06X \nDo you want continue ?";
constexpr char kBlankQuestionCaption[] = "FLASH programming error";

// Diagnostic trace.
namespace diag {
// diagnosticBanner prints this rule above and below a title such as kProgramming or kVerify.
constexpr char kRule[] = "------------------------------------------------------";
constexpr char kProgramming[] = "-- FLASH PROGRAMMING";
constexpr char kVerify[] = "-- FLASH VERIFY";
constexpr char kEraseChip[] = "-- telvoraEraseChip";
constexpr char kCheckBlank[] = "-- telvoraCheckBlank";
constexpr char kSectorsErase[] = "-- telvoraSectorsErase";
// telvoraCachedWrite passes the address and then the length, each printed as at least six hex
// digits.
constexpr char kFlashWrite[] = "-- telvoraFlashWrite 0x%.6X, len 0x%.6X";
constexpr char kFlashVerify[] = "-- telvoraFlashVerify 0x%.6X, len 0x%.6X";
constexpr char kLocalSectorErase[] = "-- _localSectorErase 0x%.6X, len 0x%.6X";
// The arguments are the address, the value read and the expected value, in that order.
constexpr char kMismatch[] = "-- Error at address 0x%.6X, data is 0x%.2X should be 0x%.2X";
// The register traces print each byte as two hex digits.
constexpr char kBankSwitch[] = "BANK_SWITCH=%02X";
constexpr char kLoadRegister[] = "cmd=%02X addr=%02X";
constexpr char kChipEraseCommand[] = "addr:%02X cmd:%02X // CHIP ERASE";
constexpr char kSectorEraseCommand[] = "addr:%02X cmd:%02X // SECTOR ERASE";
constexpr char kWriteCommand[] = "cmd=%02X // WRITE";
constexpr char kPweOn[] = "PWE=1";
constexpr char kPweOff[] = "PWE=0";
constexpr char kBlankCheck[] = "-- BLANK CHECK";
}  // namespace diag

}  // namespace telvora::flash_text
