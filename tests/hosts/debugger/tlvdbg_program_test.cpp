// tlvdbg run as a program, as a user runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "emulator/probe.h"
#include "platform/time/clock.h"
#include "platform/usb/socket_server.h"
#include "tests/support/run_command.h"
namespace {

using ProgramRun = testsupport::CommandRun;

// input: file given to the program as its standard input.
ProgramRun run(const std::string& arguments, const std::string& environment = "",
               const std::string& input = "/dev/null") {
    // The environment text comes before the program name, so the shell sets those variables for
    // this one process only. Stderr is merged into the output and stdin comes from the given file.
    const std::string command =
        environment + " " + TLVDBG_PATH + " " + arguments + " 2>&1 < " + input;
    return testsupport::runCommand(command);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TlvdbgProgram, startsAndEndsASessionOnTheEmbeddedProbe) {
    // With no probe option the session runs on the embedded probe. Both commands must succeed and
    // the session must end normally with exit code 0.
    ProgramRun r = run("--virtual-clock -c \"FEATURES; RESET\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Quillo target initialized.\nIp core version: 4.50\n"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "0x0201 memory while running     1")) << r.output;
    EXPECT_TRUE(contains(r.output, "Session ended.")) << r.output;
}

TEST(TlvdbgProgram, lostLinkEndsTheSessionThroughTheHost) {
    std::string commands;
    // Thirty RESET commands make enough exchanges for the link loss set by --emu-lose-link 40 to
    // happen while the script is running.
    for (int i = 0; i < 30; ++i) commands += "RESET;";
    ProgramRun r = run("--virtual-clock --emu-lose-link 40 -c \"" + commands + "\"");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output,
                         "No connection with debug IP.\n| Please check YBUS connection between "
                         "TARN and debug IP"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "*** The driver lost the probe: ending the debug session."))
        << r.output;
    EXPECT_TRUE(contains(r.output, "Session ended.")) << r.output;
}

TEST(TlvdbgProgram, theFirstFailedExchangeEndsTheSessionWithNothingStaleShown) {
    // The loss falls into a step or a register refresh, wherever it may be.
    for (int lostAfter : {35, 38, 41, 44, 47}) {
        ProgramRun r = run("--virtual-clock --emu-lose-link " + std::to_string(lostAfter) +
                           " -c \"T; R; T; R; T; R; T; R; T; R\"");
        SCOPED_TRACE(lostAfter);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const size_t lost = r.output.find("Please check YBUS connection");
        ASSERT_NE(lost, std::string::npos) << r.output;
        const std::string afterLoss = r.output.substr(lost);
        EXPECT_TRUE(contains(afterLoss, "*** The driver lost the probe")) << r.output;
        EXPECT_FALSE(contains(afterLoss, "Regs:")) << r.output;
        EXPECT_FALSE(contains(afterLoss, "Stopped at")) << r.output;
    }
}

TEST(TlvdbgProgram, interactiveMessageBoxIsAnsweredAtThePrompt) {
    // Standard input carries both the commands and the answers to the message box that the link
    // loss opens. An answer that is not one of the buttons makes the prompt ask again, and the run
    // still finishes at EXIT with exit code 0.
    const std::string path = ::testing::TempDir() + "tlvdbg_input.txt";
    std::ofstream(path) << "RESET\nRESET\nRESET\nRESET\nRESET\nyes\nok\nEXIT\n";
    ProgramRun r = run("--virtual-clock --emu-lose-link 30", "", path);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "+-- Connection error")) << r.output;
    EXPECT_TRUE(contains(r.output, "answer> please type one of the buttons")) << r.output;
    EXPECT_TRUE(contains(r.output, "*** The driver lost the probe: ending the debug session."))
        << r.output;
    EXPECT_TRUE(contains(r.output, "tlvdbg> EXIT")) << r.output;
}

// In this table, 0 means success and 1 a failed command or no session. 2 means a bad argument, a
// bad option value or an unreadable script. 3 means the driver could not be loaded or the session
// could not be started.
TEST(TlvdbgProgram, exitCodesTellWhatWentWrong) {
    const struct {
        const char* arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"--help", 0, "Usage: tlvdbg"},
        {"--frobnicate", 2, "unknown argument --frobnicate"},
        {"--library /nonexistent/libtelvora.so -c HELP", 3, "cannot load"},
        {"--simulator --library /nonexistent/libtlv51.so -c HELP", 3, "could not be started"},
        {"--simulator -c \"NOSUCH\"", 1, "Unknown command"},
        {"--simulator --oscillator 0", 2, "--oscillator takes"},
        {"--script /nonexistent/script.txt", 2, "cannot read script"},
        {"--virtual-clock -c \"NOSUCH\"", 1, "Unknown command: NOSUCH"},
        {"--virtual-clock --options \"-T0\" -c HELP", 3, "could not be started"},
        {"--virtual-clock --no-start -c \"RESET\"", 1, "No debug session"},
        {"--virtual-clock --no-start -c \"START; END; EXIT; RESET\"", 0, "Session ended."},
    };
    // Each case runs in its own process and is checked for both its exit code and its words.
    for (const auto& c : cases) {
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.says)) << c.arguments << "\n" << r.output;
    }
}

// The driver says nothing when no probe answers: the console tells why.
TEST(TlvdbgProgram, aFailedStartSaysWhenNoProbeIsAttached) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "tlvdbg-noprobe-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed to it.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // A folder of a daemon that is gone is passed over, with the reason.
    const std::string gone = folder + "/gone";
    // An empty subfolder holds no socket, so the search must pass over it and name the reason.
    ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
    ProgramRun none = run("--probe -c HELP", "TLV_USB_DIR=" + folder);
    ::rmdir(gone.c_str());
    ::rmdir(folder.c_str());
    // The folders are removed before the checks, because nothing in them is needed once tlvdbg has
    // finished.
    EXPECT_EQ(none.exitCode, 3) << none.output;
    EXPECT_TRUE(contains(none.output, "No TARN probe is attached")) << none.output;
    EXPECT_TRUE(contains(none.output, "Looked in the device folder: " + folder)) << none.output;
    EXPECT_TRUE(contains(none.output, "Skipped " + gone + ": no socket")) << none.output;
    // A probe that is there but refuses the session gets no such hint.
    ProgramRun refused = run("--virtual-clock --options \"-T0\" -c HELP");
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_FALSE(contains(refused.output, "No TARN probe")) << refused.output;
}

TEST(TlvdbgProgram, scriptFileRunsLineByLine) {
    const std::string path = ::testing::TempDir() + "tlvdbg_script.txt";
    // A comment line and a blank line are skipped, and MENU's leading spaces are dropped before it
    // is echoed.
    std::ofstream(path) << "# a comment\n\nFEATURES\n  MENU\n";
    ProgramRun r = run("--virtual-clock --script " + path);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "> MENU\n  1 Target Settings")) << r.output;
}

TEST(TlvdbgProgram, findsAProbeServedInTheSocketFolder) {
    const std::string folder = ::testing::TempDir() + "tlvdbg_usb_" + std::to_string(getpid());
    // This sets the variable in the test process itself, not only for tlvdbg. The guard below
    // unsets it when the test returns, including an early return from a failed ASSERT.
    setenv("TLV_USB_DIR", folder.c_str(), 1);
    // Cases after this one in the same process look for no probe there.
    struct UnsetAtEnd {
        ~UnsetAtEnd() { ::unsetenv("TLV_USB_DIR"); }
    } unsetAtEnd;
    platform::RealClock clock;
    auto probe = emulator::EmulatedProbe::create(emulator::ProbeConfig{}, clock);
    ASSERT_NE(probe, nullptr);
    platform::usb::SocketDeviceServer server(probe, "tarn0");
    // start() returns 0 on success; run() then serves on its own thread.
    ASSERT_EQ(server.start(), 0u);
    std::thread serving([&] { server.run(); });

    // tlvdbg's own pauses on its virtual clock; the probe answers in its own time.
    ProgramRun r = run("--probe --virtual-clock -c \"FEATURES\"", "TLV_USB_DIR=" + folder);
    // The server is stopped before the join, which would otherwise wait on run(). Both happen
    // before the checks, so a failure leaves no thread running.
    server.stop();
    serving.join();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Quillo target initialized.\nIp core version: 4.50\n"))
        << r.output;
}

}  // namespace
