#pragma once
// What the source-level tests look for in outputs and in the examples' C
// sources.

#include <string>

#include "tests/support/source_lines.h"

namespace testsupport {

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The first line of an example's source file that holds the text.
inline unsigned lineOf(const std::string& file, const std::string& text) {
    return lineOf(EXAMPLES_SOURCE_DIR, file, text);
}

}  // namespace testsupport
