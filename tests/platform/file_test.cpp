// Built into the native suite and, unchanged, into the Windows one: the file
// service must behave the same on both systems.
#include "platform/file/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/file_text.h"

namespace {

namespace fs = std::filesystem;
namespace file = platform::file;
using file::Created;

using testsupport::readAll;

class FileService : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        dir_ = fs::temp_directory_path() / ("tlv-file-" + std::to_string(seed()));
        ASSERT_TRUE(fs::create_directory(dir_));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(FileService, createNewFileNeverTouchesWhatIsThere) {
    const std::string path = at("new.ini");
    std::string error;
    EXPECT_EQ(file::createNewFile(path, "first\n", &error), Created::Yes) << error;
    EXPECT_EQ(file::createNewFile(path, "second\n", &error), Created::Exists);
    EXPECT_EQ(readAll(path), "first\n");
    EXPECT_EQ(file::createNewFile(at("no-folder/x.ini"), "x", &error), Created::Failed);
    EXPECT_FALSE(error.empty());
}

TEST_F(FileService, newFilesBesideGetNamesOfTheirOwn) {
    const std::string target = at("quilloconf.ini");
    const std::string a = file::newFileBeside(target, "a");
    const std::string b = file::newFileBeside(target, "b");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const auto& name : {a, b}) {
        EXPECT_EQ(name.rfind(target + ".", 0), 0u) << name;
        EXPECT_EQ(name.size(), target.size() + 7) << name;
    }
    EXPECT_EQ(readAll(a), "a");
    EXPECT_EQ(readAll(b), "b");
    std::string error;
    EXPECT_EQ(file::newFileBeside(at("no-folder/x.ini"), "x", &error), "");
    EXPECT_FALSE(error.empty());
}

TEST_F(FileService, replaceFileReplacesAnExistingTargetWhole) {
    const std::string target = at("target.ini");
    std::ofstream(target, std::ios::binary) << "old content, longer than the new";
    const std::string fresh = file::newFileBeside(target, "new");
    ASSERT_FALSE(fresh.empty());
    std::string error;
    ASSERT_TRUE(file::replaceFile(fresh, target, &error)) << error;
    EXPECT_EQ(readAll(target), "new");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(file::replaceFile(at("missing"), target, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readAll(target), "new");
}

TEST_F(FileService, resolvedPathFollowsALinkAndKeepsOtherPaths) {
    const std::string real = at("real.ini");
    std::ofstream(real) << "x";
    EXPECT_EQ(fs::path(file::resolvedPath(at("missing.ini"))), fs::path(at("missing.ini")));
    EXPECT_TRUE(fs::equivalent(file::resolvedPath(real), real));
    std::error_code ec;
    fs::create_symlink(real, at("link.ini"), ec);
    if (ec) GTEST_SKIP() << "no links here: " << ec.message();
    const std::string resolved = file::resolvedPath(at("link.ini"));
    EXPECT_TRUE(fs::equivalent(resolved, real));
    EXPECT_FALSE(fs::is_symlink(resolved)) << resolved;
}

TEST_F(FileService, unreadableReasonNamesFoldersAndRefusedFiles) {
    const std::string readable = at("readable.ini");
    std::ofstream(readable) << "x";
    fs::create_directory(dir_ / "folder.ini");
    EXPECT_EQ(file::unreadableReason(readable), "");
    EXPECT_EQ(file::unreadableReason(at("missing.ini")), "");
    EXPECT_EQ(file::unreadableReason(at("folder.ini")), "it is a folder");

    const std::string locked = at("locked.ini");
    std::ofstream(locked) << "x";
    fs::permissions(locked, fs::perms::none);
    // Privileged users (and Windows, which has no such bits) read it anyway.
    if (!std::ifstream(locked)) {
        EXPECT_NE(file::unreadableReason(locked), "");
    }
    fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
