#pragma once
// The CPU registers: one 48-byte block mirroring the target, refreshed and
// written back through the debug-IP commands, and the register view the host
// shows (announced through host callback 3, formatted and edited here).

#include <cstdint>

#include "interfaces/agdi.h"

namespace telvora {

#pragma pack(push, 1)
struct RegisterBlock {
    uint8_t r[8];  // R0..R7 of the bank PSW selects
    uint8_t unused8[8];
    uint32_t pc;  // tag 0xFF in bits 24..31
    uint8_t sp;
    uint8_t psw;
    uint8_t b;
    uint8_t acc;
    uint8_t dpx0;
    uint8_t dpl;
    uint8_t dph;
    uint8_t dpx1;
    uint8_t dpl1;
    uint8_t dph1;
    uint8_t acon;
    uint8_t mxax;
    uint8_t unused32[16];
};
#pragma pack(pop)
static_assert(sizeof(RegisterBlock) == 48, "register block is 48 bytes");

RegisterBlock& registerBlock();
RegisterBlock& displayBlock();

// The driver's PC copies (and the host's PC cell).
void setPcCopies(uint32_t pc);
uint32_t pcCopy();
// Bit 1 of ACON as last read with the PC in flatMode: 24-bit contiguous mode.
bool contiguousMode();

// Refresh and write-back of a block through the debug-IP commands.
[[nodiscard]] bool refreshRegisterBlock(RegisterBlock& block);
[[nodiscard]] bool writeBackRegisterBlock(const RegisterBlock& block);

// Refresh of the register block unless cached or running.
bool refreshRegisters();
// While a breakpoint's command runs inside a run the CPU waits at the hit:
// its registers can be read then, though the run goes on afterwards.
void setWaitingAtHit(bool waiting);
void markRegistersStale();  // clears regsCached; the block no longer mirrors the target
bool registersCached();
// A write of n bytes of data memory from offset reaches an SFR of the block.
bool writesRegisterSfr(uint8_t offset, uint32_t n);

uint32_t allReg(uint16_t code, void* ptr);
uint32_t regAcc(uint16_t code, uint32_t number, AgdiRegValue* value);

// The view announced to the host at session start.
AgdiRegView* registerView();
void announceRegisterView();
void registerViewGet(AgdiRegItem* item, uint32_t code);
uint32_t registerViewSet(AgdiRegItem* item, const AgdiRegValue* value);

void resetRegisterState();

}  // namespace telvora
