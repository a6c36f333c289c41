// Feeds the probe random packets on pipes 01 and 02, draining pipe 00 and
// letting the CPU run between them. Any crash or sanitizer report is a bug:
// bad input must only ever get the defined answers.
//
// Input: one configuration byte (bit 0: 128 KB banked flash and code RAM,
// else 64 KB flat flash; bits 1-2: the link), then records, each
// [selector][length][bytes...]; selector bit 0 picks pipe 01 or 02, bit 1
// lets one virtual millisecond pass first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/probe_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    emulator::ProbeConfig config;
    config.instructionsPerMs = 50;
    if (data[0] & 0x01) {
        config.codeRamBase = 0x20000;
        config.codeRamSize = 0x1000;
        config.flashSize = 0x20000;
    }
    config.interface = static_cast<emulator::InterfaceKind>((data[0] >> 1) % 3);
    emulator::ProbeEngine probe{config};
    std::vector<uint8_t> reply;
    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t selector = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* packet = data + at + 2;
        at += 2 + length;
        if (selector & 0x02) probe.advance(1);
        if (selector & 0x01) {
            probe.bulk(packet, length);
        } else {
            probe.command(packet, length);
        }
        for (int i = 0; i < 4 && probe.nextReply(reply); ++i) {
        }
    }
    return 0;
}
