#pragma once
// The scripted probe set up for the flash algorithm: command bytes, sector
// and block sizes, a loaded program for callback 15, and readers for the SFR
// writes, stream addresses and bulk transfers the algorithm sent.

#include <algorithm>
#include <utility>

#include "tests/driver/commands_fake_probe.h"

namespace telvora::testing {

constexpr uint8_t kWriteCmd = 0xA5;
constexpr uint8_t kChipCmd = 0x5A;
constexpr uint8_t kSectorCmd = 0x3C;

inline uint32_t address24(const std::vector<uint8_t>& p, size_t at) {
    return p[at] << 16 | p[at + 1] << 8 | p[at + 2];
}

class FlashProbeTest : public FakeProbeTest {
  protected:
    void SetUp() override {
        FakeProbeTest::SetUp();
        Settings& s = settings();
        s.flashCmd[0] = kWriteCmd;
        s.flashCmd[1] = kChipCmd;
        s.flashCmd[2] = kSectorCmd;
        s.writeUnit = 1;
        s.flashSes = 512;
        s.blankValue = 0x00;
        s.flashCes = 64;
        s.flashCount = 1;
        s.flashCh = 0;
        ipCaps().autoIncrement = true;
    }
    // Between the cases of a table.
    void restartProbe() {
        probe->packets.clear();
        std::fill(probe->code.begin(), probe->code.end(), 0);
        output.clear();
        progressLabels.clear();
    }
    // Values written to one SFR, in order.
    std::vector<uint8_t> sfrWrites(uint8_t sfr) const {
        std::vector<uint8_t> out;
        for (const auto& p : probe->commands(cmd::kWriteSfr))
            if (p[1] == sfr) out.push_back(p[3]);
        return out;
    }
    std::vector<uint32_t> streamAddresses() const {
        std::vector<uint32_t> out;
        for (const auto& p : probe->commands(cmd::kStreamAddress)) out.push_back(address24(p, 1));
        return out;
    }
    std::vector<size_t> bulkSizes() const {
        std::vector<size_t> out;
        for (const Packet& p : probe->packets)
            if (p.pipe == 2) out.push_back(p.bytes.size());
        return out;
    }
    void loadSegments(std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
        data.clear();
        segments.clear();
        uint32_t total = 0;
        for (const auto& [start, length] : list) total += length;
        data.reserve(list.size());
        for (const auto& [start, length] : list) {
            data.emplace_back(length);
            for (uint32_t i = 0; i < length; ++i) data.back()[i] = static_cast<uint8_t>(i * 3 + 1);
            segments.push_back({start, length, data.back().data(), total});
        }
    }
    std::vector<std::vector<uint8_t>> data;
};

}  // namespace telvora::testing
