#include "simulator/core/host.h"

#include <cstring>

#include "platform/host/host_handles.h"
#include "simulator/core/chip.h"

namespace tlv51 {

HostFunctions host;

bool bindHost(AgsiModuleHandle module) {
    if (module == nullptr) return false;
    bool complete = true;
#define TLV_BIND(name)                                                                        \
    host.name = reinterpret_cast<name##Fn*>(platform::host::findHostFunction(module, #name)); \
    if (host.name == nullptr && std::strcmp(#name, "AgsiRegisterExecCallBack") != 0)          \
        complete = false;
    AGSI_FUNCTIONS(TLV_BIND)
#undef TLV_BIND
    return complete;
}

void unbindHost() {
    host = HostFunctions{};
}

AGSIVTR vtrHandle(Vtr vtr) {
    return chip.vtrs[static_cast<size_t>(vtr)];
}

uint32_t readVtr(Vtr vtr) {
    uint32_t value = 0;
    host.AgsiReadVTR(vtrHandle(vtr), &value);
    return value;
}

bool writeVtr(Vtr vtr, uint32_t value) {
    return host.AgsiWriteVTR(vtrHandle(vtr), value) != 0;
}

void setTimer(UnitTimer timer, int64_t periods) {
    AGSITIMER handle = chip.timers[static_cast<size_t>(timer)];
    if (handle != 0) host.AgsiSetTimer(handle, periods);
}

}  // namespace tlv51
