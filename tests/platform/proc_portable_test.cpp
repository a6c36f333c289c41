// Built into the native suite and, unchanged, into the Windows one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/proc/command_line.h"
#include "platform/proc/library.h"

namespace {

namespace proc = platform::proc;

TEST(Library, builtLibraryGivesItsExportAndMissingOnesSayWhy) {
    std::string error;
    void* library = proc::loadLibrary(TLV_TEST_LIBRARY, &error);
    ASSERT_NE(library, nullptr) << error;
    using Answer = int();
    auto* answer = reinterpret_cast<Answer*>(proc::findSymbol(library, "tlvTestAnswer", &error));
    ASSERT_NE(answer, nullptr) << error;
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(proc::findSymbol(library, "AG_Init", &error), nullptr);
    EXPECT_NE(error.find("AG_Init"), std::string::npos) << error;
    proc::closeLibrary(library);

    namespace fs = std::filesystem;
    std::random_device seed;
    const fs::path dir = fs::temp_directory_path() / ("tlv-library-" + std::to_string(seed()));
    ASSERT_TRUE(fs::create_directory(dir));
    const std::string broken = (dir / "broken.lib").string();
    std::ofstream(broken) << "not a library";
    for (const std::string& path : {(dir / "missing.lib").string(), broken}) {
        error.clear();
        EXPECT_EQ(proc::loadLibrary(path, &error), nullptr) << path;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), path.size() + 2) << "a reason follows the name";
    }
    fs::remove_all(dir);
}

// What a Windows program's C runtime reads back is checked under Wine; here
// the text itself, case by case.
TEST(CommandLine, argumentsAreQuotedAsTheWindowsRuntimeSplitsThem) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"x&y|z", "x&y|z"},  // no shell reads it: nothing to quote
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "back\\slash"},
        {"trail b\\", "\"trail b\\\\\""},
        {"q\\\"", "\"q\\\\\\\"\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) EXPECT_EQ(proc::quotedArgument(c.argument), c.quoted) << c.argument;
    EXPECT_EQ(proc::commandLine("C:\\Tarn & Co\\up date.exe", {"a b", "c"}),
              "\"C:\\Tarn & Co\\up date.exe\" \"a b\" c");
    EXPECT_EQ(proc::commandLine("C:\\a\"b.exe", {}), std::nullopt);
}

}  // namespace
