// Any text in a driver dialog's number field: the three readings agree with
// each other, and a valid value written in each accepted form reads back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/ui/number_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const telvora::CheckedValue checked = telvora::readCheckedValue(text);
    const uint32_t value = telvora::readValue32(text);
    const uint8_t byte = telvora::readByteValue(text);
    if (checked.valid ? value != checked.value : value != 0) std::abort();
    if (byte != (checked.valid && checked.value <= 0xFF ? checked.value : 0)) std::abort();

    const uint32_t probe = checked.valid ? checked.value : value ^ 0x1234;
    char forms[3][24];
    std::snprintf(forms[0], sizeof forms[0], "%u", probe);
    std::snprintf(forms[1], sizeof forms[1], "0x%X", probe);
    std::snprintf(forms[2], sizeof forms[2], "%Xh", probe);
    for (const char* form : forms) {
        const telvora::CheckedValue back = telvora::readCheckedValue(form);
        if (!back.valid || back.value != probe) std::abort();
    }
    return 0;
}
