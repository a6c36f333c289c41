#pragma once
// Hardware trace: the trace unit is started before every run and step, and
// afterwards its buffer is read and the executed path rebuilt into the
// instruction history. The unit records where the flow left the straight
// line; the instructions in between are decoded from the code image.

#include <cstddef>
#include <cstdint>

namespace telvora {

constexpr size_t kTraceBufferSize = 16384;
constexpr uint8_t kTraceSizeMax = 0x00;  // the IP's whole buffer

// Size codes of the -J option and the trace dialog, in list order.
struct TraceSize {
    uint8_t code;
    uint32_t bytes;
};
inline constexpr TraceSize kTraceSizes[] = {{0xFF, 128},  {0xFE, 256},  {0xFC, 512}, {0xF8, 1024},
                                            {0xF0, 2048}, {0xE0, 4096}, {0xC0, 8192}};
constexpr size_t kTraceSizeCount = sizeof kTraceSizes / sizeof kTraceSizes[0];

namespace trace_status {
constexpr uint8_t kHasData = 0x01;
constexpr uint8_t kWrapped = 0x02;  // also: read the whole buffer
constexpr uint8_t kReadAnyway = 0x04;
constexpr uint8_t kAreaUsed = 0x08;
}  // namespace trace_status

// Bytes to read after a status of flags and count (entry-aligned, at most
// kTraceBufferSize).
uint32_t traceReadLength(uint8_t flags, uint16_t count, uint8_t sizeCode, uint32_t ipBufferSize,
                         bool mode24);

// Before a run or step: remember the PC and start the unit.
void armTrace();
// After a step (afterStep) or a run: read and rebuild into the history.
void collectTrace(bool afterStep);

// The rebuild over received trace data (entries are taken from its end, the
// first taken is the oldest). pc: where the CPU stands after the run; start:
// where the step began. A run's first entry is where it began.
void reconstructRun(const uint8_t* data, size_t length, bool mode24, uint32_t pc);
void reconstructStep(const uint8_t* data, size_t length, bool mode24, uint32_t start);

// Wires armTrace/collectTrace into run control.
void installTraceHooks();
void resetTraceState();  // tests

}  // namespace telvora
