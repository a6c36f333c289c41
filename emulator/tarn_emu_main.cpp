// tarn-emu: serves one emulated TARN2 probe to other processes through a
// socket device folder, until SIGINT or SIGTERM (which remove the folder).

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/options.h"
#include "emulator/probe.h"
#include "emulator/uart_files.h"
#include "kit_version.h"
#include "platform/console/console.h"
#include "platform/time/clock.h"
#include "platform/usb/socket_server.h"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onSignal(int) {
    stopRequested = true;
}

constexpr int kExitFailed = 1;
// While the CPU runs the loop wakes every millisecond to let it execute;
// otherwise it only waits for packets (a signal ends the wait at once).
constexpr int kRunningPollMs = 1;
constexpr int kIdlePollMs = 50;

// The installed library when there is one, else this build's.
std::string defaultPeripherals() {
    const std::string found = platform::console::kitLibrary(TARN_EMU_PERIPHERAL_FILE);
    std::error_code error;
    return std::filesystem::is_regular_file(found, error) ? found : TARN_EMU_DEFAULT_PERIPHERALS;
}

}  // namespace

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "tarn-emu")) return 0;
    emulator::DaemonOptions options;
    std::string error;
    if (!emulator::parseDaemonOptions(std::vector<std::string>(argv + 1, argv + argc), options,
                                      error))
        return kit::usageError("tarn-emu", error);
    if (options.help) {
        std::fputs(emulator::daemonUsage("tarn-emu", platform::usb::socketDirectory()).c_str(),
                   stdout);
        return 0;
    }

    if (options.noPeripherals)
        options.probe.peripheralLibrary.clear();
    else if (options.probe.peripheralLibrary.empty())
        options.probe.peripheralLibrary = defaultPeripherals();
    emulator::UartFiles uart;
    if ((!options.uartOut.empty() && !uart.openOutput(options.uartOut, error)) ||
        (!options.uartIn.empty() && !uart.openInput(options.uartIn, error))) {
        std::fprintf(stderr, "tarn-emu: cannot open the UART file %s\n", error.c_str());
        return kExitFailed;
    }

    auto probe = emulator::EmulatedProbe::create(options.probe, platform::defaultClock(), &error);
    if (!probe) {
        std::fprintf(stderr, "tarn-emu: cannot load the program: %s\n", error.c_str());
        return kExitFailed;
    }
    // Without a file the chip's serial output goes to standard output, as a
    // serial terminal shows it; the daemon's own messages go to stderr.
    if (!options.uartOut.empty()) {
        probe->setSerialOutput([&uart](uint8_t c) { uart.write(c); });
    } else {
        probe->setSerialOutput([](uint8_t c) {
            std::fputc(c, stdout);
            std::fflush(stdout);
        });
    }
    if (options.verbose) {
        probe->setLogger(
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    }

    platform::usb::SocketDeviceServer server(probe, options.folder);
    if (const uint32_t rc = server.start(); rc != platform::usb::kOk) {
        std::fprintf(stderr, "tarn-emu: cannot serve %s: %s (0x%08X)\n", server.path().c_str(),
                     platform::usb::errorText(rc), rc);
        return kExitFailed;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::fprintf(stderr, "tarn-emu: serving \"%s\" at %s\n", options.probe.description.c_str(),
                 server.path().c_str());
    // After the serving line, which scripts wait for.
    std::fprintf(stderr, "tarn-emu: %s\n", probe->peripheralNote().c_str());
    const bool hasUart = probe->serialInput("");
    if (!hasUart && (!options.uartOut.empty() || !options.uartIn.empty()))
        std::fprintf(stderr, "tarn-emu: --uart and --uart-in have no UART to serve\n");

    while (!stopRequested) {
        server.pollOnce(probe->running() ? kRunningPollMs : kIdlePollMs);
        if (!options.uartIn.empty()) {
            const std::string bytes = uart.poll();
            if (!bytes.empty()) probe->serialInput(bytes);
        }
        probe->pump();
    }
    probe->setSerialOutput(nullptr);
    std::fprintf(stderr, "tarn-emu: stopped, %s removed\n", server.path().c_str());
    return 0;
}
