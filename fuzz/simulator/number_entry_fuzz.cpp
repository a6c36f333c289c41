// Any text in a peripheral dialog's number field, for each field width: a
// value taken is below the limit, and the text the field then shows reads
// back to the same value.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "simulator/core/dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (tlv51::EntryWidth width :
         {tlv51::EntryWidth::Bits8, tlv51::EntryWidth::Bits16, tlv51::EntryWidth::Bits24}) {
        const uint32_t limit = tlv51::entryLimit(width);
        const tlv51::ParsedNumber parsed = tlv51::parseNumber(text, limit);
        if (parsed.status != tlv51::EntryStatus::Ok) continue;
        if (parsed.value >= limit) std::abort();
        const std::string shown = tlv51::formatValue(parsed.value, width);
        const tlv51::ParsedNumber back = tlv51::parseNumber(shown, limit);
        if (back.status != tlv51::EntryStatus::Ok || back.value != parsed.value) std::abort();
    }
    return 0;
}
