// The library's only export.
#include "interfaces/agsi.h"
#include "simulator/core/chip.h"

extern "C" __attribute__((visibility("default"))) uint32_t AgsiEntry(uint32_t code,
                                                                     void* argument) {
    return tlv51::agsiEntry(code, argument);
}
