// A module's relocated listing (.rst, from the linker's -u, which SDCC asks
// for): "C$file$line$level$block ==." labels mark each place of a C line,
// at the address of the instruction that follows. The .cdb keeps one place
// per label name, so a line that SDCC places twice under the same name (a
// loop's heading, a one-line function's entry and return) loses all but
// its last; the listing has them all.

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <string>
#include <vector>

#include "symbols/symbol_table.h"

namespace symbols {
namespace {

bool isHex(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// "C$frames.c$33$1_0$8" as its file and line; false for other labels.
bool lineLabel(const std::string& label, std::string& file, uint32_t& line) {
    if (label.rfind("C$", 0) != 0) return false;
    const size_t a = label.find('$', 2);
    if (a == std::string::npos) return false;
    const size_t b = label.find('$', a + 1);
    file = label.substr(2, a - 2);
    const std::string number = label.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    char* end = nullptr;
    const unsigned long n = std::strtoul(number.c_str(), &end, 10);
    if (file.empty() || number.empty() || *end != '\0' || n == 0) return false;
    line = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

void SymbolTable::readRst(std::istream& in, const std::string&) {
    struct Pending {
        std::string file;
        uint32_t line;
    };
    std::vector<Pending> pending;
    std::string text;
    bool added = false;
    while (std::getline(in, text)) {
        // "      00012F AF 82   [24]  377 \tmov r7,dpl": an address, then code bytes.
        // "                 0000CF   378 \tC$frames.c$33$1_0$8 ==.": a label.
        std::vector<std::string> words;
        size_t at = 0;
        while (words.size() < 4) {
            at = text.find_first_not_of(" \t", at);
            if (at == std::string::npos) break;
            const size_t end = text.find_first_of(" \t", at);
            words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
            at = end;
        }
        if (words.size() >= 4 && words[3] == "==." && isHex(words[0])) {
            Pending p;
            if (lineLabel(words[2], p.file, p.line)) pending.push_back(p);
            continue;
        }
        if (pending.empty() || words.size() < 2 || !isHex(words[0]) || words[1].size() != 2 ||
            !isHex(words[1]) || words[0].size() < 6)
            continue;
        const uint32_t address = static_cast<uint32_t>(std::strtoul(words[0].c_str(), nullptr, 16));
        for (const Pending& p : pending) {
            LineRecord r;
            r.address = address;
            r.file = fileIndex(p.file);
            r.line = p.line;
            lines_.push_back(r);
            added = true;
        }
        pending.clear();
    }
    if (!added) return;
    std::stable_sort(lines_.begin(), lines_.end(), [](const LineRecord& a, const LineRecord& b) {
        return a.address < b.address;
    });
    lines_.erase(std::unique(lines_.begin(), lines_.end(),
                             [](const LineRecord& a, const LineRecord& b) {
                                 return a.address == b.address && a.file == b.file &&
                                        a.line == b.line && a.assembler == b.assembler;
                             }),
                 lines_.end());
}

uint32_t SymbolTable::bodyStart(const Function& f) const {
    if (!f.located) return f.start;
    const LineRecord* heading = lineAt(f.start);
    for (const LineRecord& r : lines_) {
        if (r.assembler || r.address <= f.start || !f.contains(r.address)) continue;
        // A one-line function: its statement is on the heading's line.
        if (heading != nullptr && r.file == heading->file && r.line == heading->line)
            return f.start;
        return r.address;
    }
    return f.start;
}

}  // namespace symbols
