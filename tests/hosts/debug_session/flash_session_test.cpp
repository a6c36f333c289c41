// tlvdbg loads into flash with the project's default options: the SDCC
// example is erased, blank-checked, programmed and verified, then debugged;
// a second program over it without an erase fails verification and ends a
// script with a non-zero exit code.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cpu51/ihex.h"
#include "tests/support/examples_view.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

const fs::path& examplesView() {
    return testsupport::examplesView(EXAMPLES_DIR);
}

// Runs tlvdbg from inside the examples view, so names such as sieve.ihx resolve as relative paths,
// and merges stderr into the captured output. Empty input gives the process /dev/null as stdin.
// Any other input goes through a here-document whose quoted EOF delimiter keeps the shell from
// expanding it, so the input must end with a newline for EOF to start a line of its own.
testsupport::CommandRun tlvdbg(const std::string& arguments, const std::string& input = "") {
    const std::string stdinText = input.empty() ? "< /dev/null" : "<<'EOF'\n" + input + "EOF\n";
    return testsupport::runCommand("cd '" + examplesView().string() + "' && " + TLVDBG_PATH +
                                   " --virtual-clock " + arguments + " 2>&1 " + stdinText);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Builds the 64 KiB code space a download leaves behind: every byte starts at 0xFF and each chunk
// of the hex file is copied over it at its own address. An unreadable file gives an empty vector
// instead.
std::vector<uint8_t> flashImage(const fs::path& hex) {
    std::vector<uint8_t> code(0x10000, 0xFF);
    cpu51::HexImage image;
    cpu51::HexError error;
    if (!cpu51::readHexFile(hex.string(), image, error)) return {};
    for (const cpu51::HexChunk& c : image.chunks)
        std::copy(c.bytes.begin(), c.bytes.end(), code.begin() + c.address);
    return code;
}

class FlashSession : public ::testing::Test {
  protected:
    // Both examples must exist or every test in the fixture is skipped. The .noi file is read
    // three words at a time and only DEF entries are kept; std::stoul with base 0 reads a 0x
    // prefix as hex.
    void SetUp() override {
        sieve = fs::path(EXAMPLES_DIR) / "sieve.ihx";
        hello = fs::path(EXAMPLES_DIR) / "hello.ihx";
        if (!fs::exists(sieve) || !fs::exists(hello)) GTEST_SKIP() << "no SDCC examples";
        std::ifstream noi(fs::path(EXAMPLES_DIR) / "sieve.noi");
        std::string word, name, value;
        while (noi >> word >> name >> value)
            if (word == "DEF") symbols[name] = static_cast<unsigned>(std::stoul(value, nullptr, 0));
    }
    fs::path sieve, hello;
    std::map<std::string, unsigned> symbols;
};

TEST_F(FlashSession, programIsDownloadedIntoFlashAndRunsToItsBreakpoint) {
    // symbols[] inserts 0 for a name the .noi file lacks. The 8-byte buffer holds "0x", up to five
    // hex digits and the terminator.
    char prime[8];
    std::snprintf(prime, sizeof prime, "0x%02X", symbols["_prime_count"]);
    const auto r = tlvdbg("-c \"LOAD sieve.ihx; BS sieve, 2; G; D D:" + std::string(prime) + "\"");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    cpu51::HexImage image;
    cpu51::HexError error;
    ASSERT_TRUE(cpu51::readHexFile(sieve.string(), image, error));
    const std::string bytes = std::to_string(image.byteCount());
    // Sectors are 512 bytes and the count rounds up: an image ending at 1000 gives (1000 + 511) /
    // 512 = 2 sectors erased.
    const std::string sectors = std::to_string((image.highestEnd() + 511) / 512);
    // Every step of the default download must appear, with byte and sector counts taken from the
    // hex file itself.
    for (const std::string& step :
         {std::string("Erase Flash Sectors...\n"),
          "Sector Erase Done: " + sectors + " sectors erased.\n", std::string("Check Blank...\n"),
          std::string("\nCheck Blank Done: 0 error(s).\n"),
          "Flash Write Done: " + bytes + " bytes programmed.\n",
          "Flash Verify Done: " + bytes + " bytes verified.\n"})
        EXPECT_TRUE(contains(r.output, step)) << step << "\n" << r.output;
    char stop[48];
    std::snprintf(stop, sizeof stop, "Stopped at C:0x%04X (sieve)", symbols["_sieve"]);
    EXPECT_TRUE(contains(r.output, stop)) << r.output;
    // Expects the two bytes that the D command prints at the counter's address once the breakpoint
    // is reached.
    EXPECT_TRUE(contains(r.output, "D:" + std::string(prime) + "  34 02")) << r.output;
    // Every progress bar ends its line before text follows.
    EXPECT_FALSE(std::regex_search(r.output, std::regex("%[^\\n\\r\\[]"))) << r.output;
}

// Finds the first address where hello needs a bit set that sieve's image has already cleared. For
// example, sieve byte 0x12 under hello byte 0x34 gives 0x12 & 0x34 = 0x10, which is not 0x34, so
// that address is the one that fails.
TEST_F(FlashSession, secondDownloadWithoutEraseFailsAtTheFirstBitThatMustComeBack) {
    const std::vector<uint8_t> first = flashImage(sieve);
    cpu51::HexImage image;
    cpu51::HexError error;
    ASSERT_TRUE(cpu51::readHexFile(hello.string(), image, error));
    // 0x1000000 lies above any six-digit address and marks "nothing found yet". Both loops stop as
    // soon as bad drops to 0xFFFFFF or below.
    unsigned bad = 0x1000000;
    for (const cpu51::HexChunk& c : image.chunks) {
        for (size_t i = 0; i < c.bytes.size() && bad > 0xFFFFFF; ++i)
            if ((first[c.address + i] & c.bytes[i]) != c.bytes[i])
                bad = c.address + static_cast<unsigned>(i);
        if (bad <= 0xFFFFFF) break;
    }
    // If hello fitted over sieve bit for bit, the download would verify and there would be no
    // failure to look for.
    ASSERT_LE(bad, 0xFFFFFFu);
    const auto r = tlvdbg("-c \"LOAD sieve.ihx; FLASH DOWNLOAD hello.ihx; BS main\"");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    char text[64];
    std::snprintf(text, sizeof text, "*** Error: Flash Verify Failed at 0x%06X\n", bad);
    EXPECT_TRUE(contains(r.output, text)) << text << "\n" << r.output;
    // With -c, a failed command ends the script, so the next command is never echoed.
    EXPECT_FALSE(contains(r.output, "> BS main")) << "the script ends at the failure";
}

TEST_F(FlashSession, afterAFailedDownloadTheProgramsSymbolsAreGone) {
    // In batch mode the commands come from stdin and carry on after the failure, so BS main still
    // runs and shows that the failed download left no symbols to look up.
    const auto r = tlvdbg("--batch", "LOAD sieve.ihx\nFLASH DOWNLOAD hello.ihx\nBS main\nEXIT\n");
    EXPECT_TRUE(contains(r.output, "*** The program is not in flash")) << r.output;
    EXPECT_TRUE(contains(r.output, "*** Bad address: main")) << r.output;
}

TEST_F(FlashSession, eraseAloneLeavesNothingToVerify) {
    // An erase alone leaves no program behind, so verifying against sieve fails at its very first
    // byte, address 0x000000.
    const auto r = tlvdbg("-c \"LOAD sieve.ihx; FLASH ERASE; FLASH VERIFY\"");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "> FLASH ERASE\nErase Flash Sectors...")) << r.output;
    EXPECT_TRUE(contains(r.output, "*** Error: Flash Verify Failed at 0x000000\n")) << r.output;
}

TEST_F(FlashSession, projectWithoutProgrammingRefusesToLoad) {
    const auto r = tlvdbg("--options \"-O1026\" -c \"LOAD sieve.ihx\"");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "does not program")) << r.output;
    EXPECT_FALSE(contains(r.output, "Loaded ")) << r.output;
}

TEST_F(FlashSession, refusedEraseProgramsNothing) {
    const auto r = tlvdbg("--options \"-ASES0\" -c \"LOAD sieve.ihx\"");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "*** Error: Sector erase size (-ASES) is 0")) << r.output;
    EXPECT_TRUE(contains(r.output, "Sector Erase failed.")) << r.output;
    EXPECT_FALSE(contains(r.output, "Loading...")) << r.output;
}

// The demo script with tlvdbg's defaults: sieve goes into flash first.
TEST_F(FlashSession, demoScriptLoadsIntoFlash) {
    // The demo script names its programs under the build tree. Stripping that prefix lets them
    // resolve in the examples view that tlvdbg runs in. The copy is written to the test's
    // temporary folder and removed before the results are checked.
    std::ifstream in(DEMO_SCRIPT);
    std::stringstream script;
    script << in.rdbuf();
    const std::string text =
        std::regex_replace(script.str(), std::regex("build/default/examples/"), "");
    const fs::path copy = fs::path(::testing::TempDir()) / "tlvdbg_flash_demo.tlv";
    std::ofstream(copy) << text;
    const auto r = tlvdbg("--script " + copy.string());
    fs::remove(copy);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Flash Verify Done: ")) << r.output;
    EXPECT_TRUE(contains(r.output, "(marker)")) << r.output;
}

TEST_F(FlashSession, flashCommandNeedsAStepAndAProgram) {
    // Each command runs in a process of its own, and each must fail with exit code 1 and print a
    // line marked with ***.
    for (const char* line : {"FLASH", "FLASH BURN", "FLASH VERIFY", "FLASH DOWNLOAD nofile.ihx"}) {
        const auto r = tlvdbg(std::string("-c \"") + line + "\"");
        EXPECT_EQ(r.exitCode, 1) << line << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, "*** ")) << line << "\n" << r.output;
    }
}

// LOAD and FLASH take a program file the same way: a quoted path may hold
// spaces, and a file that cannot be read is refused with the same words.
TEST_F(FlashSession, loadAndFlashReadTheirProgramFileAlike) {
    // The copy's name holds spaces, so only a quoted path reaches LOAD and FLASH VERIFY as a
    // single argument.
    const fs::path spaced = fs::path(::testing::TempDir()) / "sieve with spaces.ihx";
    fs::copy_file(sieve, spaced, fs::copy_options::overwrite_existing);
    const std::string quoted = "\"" + spaced.string() + "\"";
    const auto r = tlvdbg("--batch", "LOAD " + quoted + "\nFLASH VERIFY " + quoted +
                                         "\nFLASH DOWNLOAD nofile.ihx\nLOAD nofile.ihx\nEXIT\n");
    fs::remove(spaced);
    EXPECT_TRUE(contains(r.output, "> FLASH VERIFY " + quoted + "\n")) << r.output;
    EXPECT_TRUE(contains(r.output, "Flash Verify Done: ")) << r.output;
    const std::string refused = "*** Cannot load nofile.ihx: ";
    const size_t first = r.output.find(refused);
    ASSERT_NE(first, std::string::npos) << r.output;
    // The second search starts past the first match, so it finds the refusals from FLASH DOWNLOAD
    // and LOAD as two separate lines. The lines are then compared up to their line ends.
    const size_t second = r.output.find(refused, first + 1);
    ASSERT_NE(second, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(first, r.output.find('\n', first) - first),
              r.output.substr(second, r.output.find('\n', second) - second));
    // The first *** in the output must be the first refusal, which shows that the quoted path
    // raised no error in either command.
    EXPECT_EQ(r.output.find("***"), first) << "no other error\n" << r.output;
}

}  // namespace
