// Every program of the kit answers --help and bad usage alike: a help text
// that opens with "Usage: <name>", lists --help and --version and says its
// exit codes; a usage error as one line "<name>: ... (see --help)" on stderr
// and exit code 2.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/run_command.h"

namespace {

struct Program {
    const char* name;
    const char* path;
    // An argument the program refuses, or null: pollax takes any argument,
    // as only its first character counts.
    const char* badArgument;
};

const Program kPrograms[] = {
    {"tlvdbg", TLVDBG_PATH, "--no-such-option"},
    {"tlvsim", TLVSIM_PATH, "--no-such-option"},
#ifdef TARN_EMU_PATH
    {"tarn-emu", TARN_EMU_PATH, "--no-such-option"},
#endif
#ifdef TLVDAP_PATH
    {"tlvdap", TLVDAP_PATH, "--no-such-option"},
#endif
    {"cpu51-run", CPU51_RUN_PATH, "--no-such-option"},
    {"vendrik", VENDRIK_PATH, "--no-such-option"},
    {"pollax", POLLAX_PATH, nullptr},
};

// CTest names the cases by the program, not by the bytes of the record.
void PrintTo(const Program& p, std::ostream* out) {
    *out << p.name;
}

class KitProgram : public ::testing::TestWithParam<Program> {};

TEST_P(KitProgram, helpHasTheKitsLayout) {
    const Program& p = GetParam();
    const testsupport::CommandRun r =
        testsupport::runCommand(std::string(p.path) + " --help 2>/dev/null </dev/null");
    EXPECT_EQ(r.exitCode, 0);
    const std::string& help = r.output;
    EXPECT_EQ(help.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << help;
    // The synopsis, a description of its own, then the sections.
    const size_t firstBreak = help.find('\n');
    EXPECT_GT(help.find("\n\n"), firstBreak + 1) << help;
    for (const char* line : {"\n  --help ", "\n  --version ", "\nExit codes: 0 "})
        EXPECT_NE(help.find(line), std::string::npos) << p.name << " lacks \"" << line << "\"";
    if (p.badArgument != nullptr) {
        EXPECT_NE(help.find("2 bad usage"), std::string::npos) << help;
    }
}

TEST_P(KitProgram, aUsageErrorIsOneLineAndExitCode2) {
    const Program& p = GetParam();
    if (p.badArgument == nullptr) GTEST_SKIP() << p.name << " takes every argument";
    const testsupport::CommandRun r = testsupport::runCommand(
        std::string(p.path) + " " + p.badArgument + " 2>&1 >/dev/null </dev/null");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    const std::string head = std::string(p.name) + ": ";
    const std::string tail = " (see --help)\n";
    EXPECT_EQ(r.output.rfind(head, 0), 0u) << r.output;
    ASSERT_GE(r.output.size(), head.size() + tail.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    EXPECT_NE(r.output.find(p.badArgument), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Kit, KitProgram, ::testing::ValuesIn(kPrograms), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
});

// The README's table of commands is tlvdbg's own, so it cannot drift; and a
// command on one target only says why.
TEST(KitReadme, theCommandTableIsTheDebuggersOwn) {
    const testsupport::CommandRun table =
        testsupport::runCommand(std::string(TLVDBG_PATH) + " --commands 2>&1 </dev/null");
    ASSERT_EQ(table.exitCode, 0) << table.output;
    std::ifstream file(README_PATH);
    std::stringstream readme;
    readme << file.rdbuf();
    const std::string text = readme.str();
    const std::string open = "<!-- tlvdbg --commands -->\n";
    const std::string close = "<!-- end of tlvdbg --commands -->";
    const size_t from = text.find(open);
    const size_t to = text.find(close);
    ASSERT_NE(from, std::string::npos) << "README.md lacks " << open;
    ASSERT_NE(to, std::string::npos) << "README.md lacks " << close;
    EXPECT_EQ(text.substr(from + open.size(), to - from - open.size()), table.output)
        << "README.md's command table differs from tlvdbg --commands";

    std::istringstream rows(table.output);
    std::string row;
    while (std::getline(rows, row)) {
        if (row.find("| no |") == std::string::npos) continue;
        EXPECT_NE(row.substr(row.size() - 4), "|  |") << "a command on one target only says why:\n"
                                                      << row;
    }
}

}  // namespace
