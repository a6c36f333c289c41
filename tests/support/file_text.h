#pragma once
// A whole file as its bytes, to compare with what a program or service wrote.

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
