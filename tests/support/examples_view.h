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
        // Folders are made, files linked: a link to a folder would let
        // writes through into the build again.
        std::error_code none;
        for (auto it = fs::recursive_directory_iterator(examplesDir, none);
             it != fs::recursive_directory_iterator(); it.increment(none)) {
            const fs::path to = v / fs::relative(it->path(), examplesDir);
            if (it->is_directory())
                fs::create_directories(to);
            else if (it->is_regular_file())
                fs::create_symlink(it->path(), to);
        }
        return v;
    }();
    return view;
}

}  // namespace testsupport
