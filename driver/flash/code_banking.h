#pragma once
// Code banking: a common area at 0x0000-0x7FFF and banks sharing the window
// 0x8000-0xFFFF, switched by a bank register. The host addresses bank n as
// code space 0x80 + n. Banking is detected from the program's symbols; the
// driver then switches banks around banked code access, reports the PC with
// the bank the CPU sees and transfers the code bank by bank at the start.

#include <cstdint>

#include "driver/link/codetransfer.h"

namespace telvora {

enum : uint8_t {
    kBankModeRegister = 0,  // bank register named by B_CURRENTBANK
    kBankModeOnChip = 4,    // BANK_SWITCH, SFR 0x94
};
constexpr uint8_t kLastBankSpace = 0xBF;  // spaces 0x80 to 0xBF: banks 0 to 63

struct CodeBankingDescription {
    bool active = false;
    uint8_t bankCount = 0;    // B_NBANKS
    uint8_t mode = 0;         // B_MODE
    uint8_t mask = 0;         // B_MASK
    uint8_t factor = 0;       // B_FACTOR
    uint8_t resetBank = 0;    // B_RST_BANK
    uint32_t bankSfr = 0;     // B_CURRENTBANK
    uint32_t switchBank = 0;  // SWITCHBANK
};
const CodeBankingDescription& codeBankingDescription();

// Project banking bit, the seven symbols (host callback 11, "?NAME" first),
// and code in some bank space; prints "CODE-banking detected!" when active.
bool detectCodeBanking();
void selectCodeBank(uint8_t bank);
// Space byte 0x80 + bank the CPU sees, or 0 without bank switching.
uint8_t readCurrentBank();
// A code address (offset in bits 0-15) with the bank in bits 16-23.
uint32_t translateBankedAddress(uint32_t address);
// The code space the window 0x8000-0xFFFF shows now, or 0 when banking is
// not in force (reads the bank register).
uint8_t currentWindowSpace();
// The space the window shows once `value` is written to SFR `sfr`; 0 when
// that SFR does not select the bank.
uint8_t windowSpaceAfterWrite(uint8_t sfr, uint8_t value);
bool selectsCodeBank(uint8_t sfr);
// Start-time transfer of the common area and every bank that holds code.
void bankedCodeTransfer();
// Reads a code range; banked addresses (bit 23) through their bank, which is
// switched back afterwards.
void readBankedCode(uint32_t address, const Progress& progress, uint8_t* buffer, int length);

// Hands the operations above to memory access and run control.
void installCodeBankingHooks();
void resetCodeBankingState();  // tests

}  // namespace telvora
