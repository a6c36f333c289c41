#pragma once
// The TARN2 probe's firmware: takes command packets (pipe 01) and bulk data
// (pipe 02), drives the chip through its debug IP and queues replies for
// pipe 00. No locking and no clock here: EmulatedProbe adds both.
//
// Reply rules beyond the command table:
// - A new command packet drops replies the host has not read yet (it has
//   given up on them; commands sent without waiting leave their answer
//   behind).
// - Packets that are too short, too long for their command or carry an
//   unknown code get the one-byte BAD_PACKET_ANSWER.
// - While the debug IP is out of reach (fault, or the host configured a
//   different interface) IP commands answer NO_IP_ANSWER.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "emulator/chip.h"
#include "emulator/firmware_image.h"
#include "emulator/probe_config.h"

namespace emulator {

class ProbeEngine {
  public:
    explicit ProbeEngine(ProbeConfig config);

    void command(const uint8_t* data, size_t n);
    void bulk(const uint8_t* data, size_t n);
    // Next reply, if any (a running read stream always has one).
    bool nextReply(std::vector<uint8_t>& out);

    // Lets the CPU run for ms milliseconds at the configured speed.
    void advance(uint32_t ms);

    Chip& chip() { return chip_; }
    const ProbeConfig& config() const { return config_; }
    const std::string& firmwareVersion() const { return config_.firmwareVersion; }
    uint8_t ioVoltage() const { return voltage_; }
    bool hotAttach() const { return hotAttach_; }
    uint64_t commandsSeen() const { return commands_; }
    bool released() const { return released_; }

    // Called with a one-line description of each packet and reply (verbose).
    void setLogger(std::function<void(const std::string&)> logger) { log_ = std::move(logger); }

  private:
    void reply(std::vector<uint8_t> bytes);
    void replyByte(uint8_t b) { reply({b}); }
    bool probeCommand(const uint8_t* p, size_t n);
    void ipCommand(const uint8_t* p, size_t n);
    void linkConfig(const uint8_t* p, size_t n);
    void probeSetting(const uint8_t* p, size_t n);
    void probeFlag(const uint8_t* p, size_t n);
    void ipVersion();
    void blankCheck(const uint8_t* p, size_t n);
    void traceCommand(const uint8_t* p, size_t n);
    void streamByte(uint8_t value);
    void finishImage();
    std::vector<uint8_t> pcReply(uint8_t state) const;
    bool ipReachable() const;

    ProbeConfig config_;
    Chip chip_;
    std::deque<std::vector<uint8_t>> replies_;
    std::function<void(const std::string&)> log_;

    uint64_t commands_ = 0;
    uint8_t voltage_;
    uint8_t linkInterface_;
    bool hotAttach_ = false;
    bool released_ = false;
    bool probeIncrement_ = false;
    size_t versionReads_ = 0;  // consecutive 0x05 packets: version, then the record

    enum class BulkTarget { None, Code, Image };
    BulkTarget bulkTarget_ = BulkTarget::None;
    uint32_t streamAddress_ = 0;
    bool readStream_ = false;
    uint32_t readAddress_ = 0;
    std::vector<uint8_t> image_;
};

// The 21 capability bytes c0..c20 the IP reports for a configuration.
std::array<uint8_t, 21> capabilityRecord(const ProbeConfig& config);

}  // namespace emulator
