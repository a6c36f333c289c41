#pragma once
// SDCC's relocated listing (.rst) read on its own, apart from the debugger's
// readers: where each C line is placed, where each function starts and where
// its calls are. The tests hold the debugger against it.

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct Listing {
    // (file, line) -> every address of that line.
    std::map<std::pair<std::string, unsigned>, std::set<unsigned>> places;
    // "_name" -> the address of its label.
    std::map<std::string, unsigned> labels;
    // Each instruction in address order: its address and its text.
    std::vector<std::pair<unsigned, std::string>> code;

    bool read(const std::string& path) {
        std::ifstream in(path);
        if (!in) return false;
        static const std::regex lineLabel(
            R"(^\s+[0-9A-F]{6,8}\s+\d+\s+C\$([^$]+)\$(\d+)\$\S*\s+==\.)");
        static const std::regex label(R"(^\s+([0-9A-F]{6,8})\s+\d+\s+(_\w+):)");
        static const std::regex instruction(
            R"(^\s+([0-9A-F]{6,8})\s+(?:[0-9A-F]{2}\s)+\s*\[\d+\]\s+\d+\s+(.*)$)");
        std::vector<std::pair<std::string, unsigned>> pending;
        std::string text;
        std::smatch m;
        while (std::getline(in, text)) {
            if (std::regex_search(text, m, lineLabel)) {
                pending.emplace_back(m[1], static_cast<unsigned>(std::stoul(m[2])));
            } else if (std::regex_search(text, m, label)) {
                labels[m[2]] = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
            } else if (std::regex_search(text, m, instruction)) {
                const unsigned address = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
                for (const auto& p : pending) places[p].insert(address);
                pending.clear();
                code.emplace_back(address, m[2]);
            }
        }
        return !places.empty();
    }

    unsigned first(const std::string& file, unsigned line) const {
        auto it = places.find({file, line});
        return it == places.end() ? 0 : *it->second.begin();
    }
    bool isPlaceOf(const std::string& file, unsigned line, unsigned address) const {
        auto it = places.find({file, line});
        return it != places.end() && it->second.count(address) != 0;
    }
    // The addresses of the instructions whose text holds the words.
    std::vector<unsigned> find(const std::string& words) const {
        std::vector<unsigned> found;
        for (const auto& [address, text] : code)
            if (text.find(words) != std::string::npos) found.push_back(address);
        return found;
    }
    // The first line place after a function's entry: its first statement.
    unsigned afterEntry(const std::string& function) const {
        const unsigned entry = labels.at("_" + function);
        unsigned best = 0xFFFFFFFF;
        for (const auto& [key, addresses] : places)
            for (unsigned a : addresses)
                if (a > entry && a < best) best = a;
        return best;
    }
};

}  // namespace testsupport
