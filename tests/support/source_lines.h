#pragma once
// Lines of the example sources, found by their text, so tests name a C line
// by what it says rather than by a number that shifts with each edit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// The first line (from 1) of folder/file that holds the text; a test
// failure and 0 when none does.
inline unsigned lineOf(const std::filesystem::path& folder, const std::string& file,
                       const std::string& text) {
    std::ifstream in(folder / file);
    std::string line;
    for (unsigned n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    ADD_FAILURE() << text << " not in " << file;
    return 0;
}

}  // namespace testsupport
