// Memory and register exports: the host's refusal and exit rules around the
// memory and register layers.

#include "driver/session/memory.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"

using namespace telvora;

namespace {
// Refusal of the memory exports: lost link, or a running CPU while memory
// may not be touched during a run.
bool memoryRefused() {
    return exportRefused() ||
           (session().cpuRunning && (session().featureWord & AG_FEATURE_MEM_WHILE_RUNNING) == 0);
}
// Registers are never accessible while the CPU runs.
bool registersRefused() {
    return exportRefused() || session().cpuRunning;
}

uint32_t finish(uint32_t status) {
    exportExit();
    return status;
}
}  // namespace

extern "C" {

AGDI_EXPORT uint32_t AG_MemAcc(uint16_t code, uint8_t* buffer, AgdiAddress* address,
                               uint32_t count) {
    if (memoryRefused()) return finish(AG_REFUSED);
    if (host().window == nullptr) return finish(AG_OK);
    return finish(memAcc(code, buffer, address, count));
}

AGDI_EXPORT uint32_t AG_MemAtt(uint16_t code, uint32_t value, AgdiAddress* address) {
    if (memoryRefused()) return finish(AG_REFUSED);
    return finish(memAtt(code, value, address));
}

AGDI_EXPORT uint32_t AG_RegAcc(uint16_t code, uint32_t number, AgdiRegValue* value) {
    if (registersRefused()) return finish(AG_REFUSED);
    return finish(regAcc(code, number, value));
}

AGDI_EXPORT uint32_t AG_AllReg(uint16_t code, void* ptr) {
    if (registersRefused()) return finish(AG_REFUSED);
    return finish(allReg(code, ptr));
}

}  // extern "C"
