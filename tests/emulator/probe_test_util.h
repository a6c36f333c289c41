#pragma once
// Shared helpers: talk to a ProbeEngine packet by packet, hand-assembled
// 8051 programs.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "emulator/probe_engine.h"

namespace emulator::test {

using Bytes = std::vector<uint8_t>;

// Sends one command and returns the reply it produced (empty: none).
inline Bytes exchange(ProbeEngine& probe, const Bytes& packet) {
    probe.command(packet.data(), packet.size());
    Bytes reply;
    if (!probe.nextReply(reply)) reply.clear();
    return reply;
}

inline void sendBulk(ProbeEngine& probe, const Bytes& data) {
    probe.bulk(data.data(), data.size());
}

// A probe with code RAM over the whole 64 KB so programs load by stream.
inline ProbeConfig ramConfig(InterfaceKind kind = InterfaceKind::YBUS) {
    ProbeConfig c;
    c.interface = kind;
    c.codeRamBase = 0;
    c.codeRamSize = 0x10000;
    return c;
}

inline void loadProgram(ProbeEngine& probe, uint32_t at, const Bytes& code) {
    probe.chip().loadCode(at, code.data(), code.size());
}

}  // namespace emulator::test
