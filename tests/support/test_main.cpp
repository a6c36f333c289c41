// The main of every test program here: each run gets a temporary folder of
// its own, named by TMPDIR (so ::testing::TempDir(), temp_directory_path()
// and every program a test starts put their files there) and made the
// working folder, and removed with everything in it when the run ends. Two
// runs at once never share a name, and the build folder stays as built.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/tlv-test-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::perror("cannot make a temporary folder");
        return 1;
    }
    folder = std::filesystem::absolute(folder).string();
    ::setenv("TMPDIR", folder.c_str(), 1);
    ::unsetenv("TEST_TMPDIR");
    // Programs that keep state per user keep it here, not in the home folder.
    ::setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
    // Files a program leaves in its working folder (a driver's settings
    // beside a project that names no folder) land there too.
    if (::chdir(folder.c_str()) != 0) {
        std::perror("cannot enter the temporary folder");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
