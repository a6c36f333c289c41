// The program the process tests start. "args OUT ..." writes its argv, each
// entry ended by a NUL, to OUT. "section NAME OUT" opens the named section
// as vendrik does and writes whether it existed and the first cell.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/proc/section.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
        return out ? 0 : 2;
    }
    if (argc == 4 && std::strcmp(argv[1], "section") == 0) {
        platform::proc::Section section;
        bool existed = false;
        if (!section.create(argv[2], 8, &existed)) return 3;
        const auto* cells = static_cast<const uint32_t*>(section.map());
        if (!cells) return 4;
        std::ofstream(argv[3]) << (existed ? "existed " : "new ") << cells[0];
        return 0;
    }
    return 1;
}
