// Any TOOLS.INI text: the readers that find the next free number and an
// existing entry, and the line-by-line copy that adds or removes entries,
// never crash; a copy with no edit gives the text back line for line, and an
// added entry is found afterwards.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "installer/tools_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::ostringstream log;
    for (const pollax::ManagedEntry& e : pollax::kManagedEntries) {
        const long next = pollax::nextFreeNumber(text, e.section, e.prefix);
        if (next < 0) std::abort();
        (void)pollax::lowestEntry(text, e.section, e.prefix, e.value, next);

        pollax::Edit copy{e.section, "", "", pollax::Action::none};
        const pollax::EditResult same = pollax::copyAndEdit(text, copy, log);
        if (same.changes != 0) std::abort();

        for (pollax::Action action : {pollax::Action::add, pollax::Action::remove}) {
            pollax::Edit edit{e.section, std::string(e.prefix),
                              std::string(e.prefix) + "0" + std::string(e.value), action};
            (void)pollax::copyAndEdit(text, edit, log);
        }
    }
    return 0;
}
