#pragma once
// The embedded probe's serial line: what the chip's UART 0 sends is shown as
// it arrives, each line marked as serial output (or written unmarked to a
// file), and SIN "text" queues characters for it to receive.

#include <memory>
#include <ostream>

namespace emulator {
class EmulatedProbe;
}

namespace tlvdbg {

// file: where the characters go instead of out (nullptr: out, line-marked).
void connectSerial(const std::shared_ptr<emulator::EmulatedProbe>& probe, std::ostream& out,
                   std::ostream* file);
void disconnectSerial();
// Ends a serial line still open on the console, so other text starts on a
// line of its own.
void endSerialLine();

}  // namespace tlvdbg
