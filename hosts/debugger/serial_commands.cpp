// SIN "text" and the serial lines of the embedded probe's chip.

#include "hosts/debugger/serial_commands.h"

#include <mutex>
#include <string>

#include "emulator/probe.h"
#include "hosts/debugger/debugger.h"
#include "simhost/escapes.h"

namespace tlvdbg {
namespace {

constexpr const char* kSerialMark = "serial> ";

// The chip runs on whichever thread talks to the probe (a stop request comes
// on a second one), so the printer has its own lock.
struct SerialLine {
    std::mutex mutex;
    std::weak_ptr<emulator::EmulatedProbe> probe;
    std::ostream* out = nullptr;
    std::ostream* file = nullptr;
    bool open = false;  // a marked line has begun and not ended

    void character(uint8_t c) {
        std::lock_guard<std::mutex> lock(mutex);
        if (file != nullptr) {
            file->put(static_cast<char>(c));
            file->flush();
            return;
        }
        if (out == nullptr || c == '\r') return;  // line ends show as the console's own
        if (!open) *out << kSerialMark;
        out->put(static_cast<char>(c));
        open = c != '\n';
        out->flush();
    }
};

SerialLine gSerial;

// SIN "text"
bool serialIn(Debugger& dbg, const std::string& args) {
    if (args.size() < 2 || args.front() != '"' || args.back() != '"') {
        dbg.err() << "*** Usage: SIN \"text\" (C escapes such as \\n allowed)\n";
        return false;
    }
    std::shared_ptr<emulator::EmulatedProbe> probe = gSerial.probe.lock();
    const std::string bytes = tlvsim::unescape(args.substr(1, args.size() - 2));
    if (!probe || !probe->serialInput(bytes)) {
        dbg.err() << "*** No serial port: SIN needs the embedded probe with its chip's "
                     "peripherals\n";
        return false;
    }
    dbg.out() << "Queued " << bytes.size() << " characters for the serial port.\n";
    return true;
}

const CommandRegistration kRegistration(
    {"SIN", "SIN \"text\"           queue text for the chip's serial port (embedded probe)",
     serialIn});

}  // namespace

void connectSerial(const std::shared_ptr<emulator::EmulatedProbe>& probe, std::ostream& out,
                   std::ostream* file) {
    {
        std::lock_guard<std::mutex> lock(gSerial.mutex);
        gSerial.probe = probe;
        gSerial.out = &out;
        gSerial.file = file;
        gSerial.open = false;
    }
    probe->setSerialOutput([](uint8_t c) { gSerial.character(c); });
}

void disconnectSerial() {
    if (auto probe = gSerial.probe.lock()) probe->setSerialOutput(nullptr);
    endSerialLine();
    std::lock_guard<std::mutex> lock(gSerial.mutex);
    gSerial.probe.reset();
    gSerial.out = gSerial.file = nullptr;
}

void endSerialLine() {
    std::lock_guard<std::mutex> lock(gSerial.mutex);
    if (gSerial.open && gSerial.out != nullptr) *gSerial.out << "\n";
    gSerial.open = false;
}

}  // namespace tlvdbg
