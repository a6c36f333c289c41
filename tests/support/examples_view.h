#pragma once
// The built examples seen from a folder of the test's own, one link a file,
// so that what a session writes beside a program it loads (the driver's
// quilloconf.ini) lands in the test's temporary folder, not in the build.

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

inline const std::filesystem::path& examplesView(const char* examplesDir) {
    namespace fs = std::filesystem;
    static const fs::path view = [examplesDir] {
        const fs::path v = fs::path(::testing::TempDir()) / "examples";
        fs::create_directories(v);
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(examplesDir, none))
            if (entry.is_regular_file())
                fs::create_symlink(entry.path(), v / entry.path().filename());
        return v;
    }();
    return view;
}

}  // namespace testsupport
