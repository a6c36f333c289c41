#pragma once
// Shared helpers: talk to a ProbeEngine packet by packet, hand-assembled
// 8051 programs.

#include <gtest/gtest.h>

#include <algorithm>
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

// The trace entries of entryBytes bytes each, oldest first.
inline std::vector<uint32_t> readTraceEntries(ProbeEngine& p, size_t entryBytes) {
    const Bytes status = exchange(p, {0x2E, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(status.size(), 3u);
    const size_t count = status[1] | (status[2] << 8);
    Bytes data;
    for (bool first = true; data.size() < count + 1; first = false) {
        const uint8_t n = static_cast<uint8_t>(std::min<size_t>(64, count + 1 - data.size()));
        const Bytes part = exchange(p, {0x2F, n, uint8_t(first ? 1 : 0)});
        data.insert(data.end(), part.begin(), part.end());
    }
    std::vector<uint32_t> entries;  // from the end: oldest first
    for (size_t end = data.size(); end >= entryBytes + 0 && end - entryBytes < data.size();
         end -= entryBytes) {
        if (end < entryBytes) break;
        uint32_t e = 0;
        for (size_t k = end - entryBytes; k < end; ++k) e = (e << 8) | data[k];
        entries.push_back(e);
        if (end - entryBytes == 0) break;
    }
    return entries;
}

}  // namespace emulator::test
