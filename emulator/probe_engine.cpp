#include "emulator/probe_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/protocol.h"

namespace emulator {

namespace {

uint32_t address24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

std::string hexText(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n && i < 24; ++i) {
        std::snprintf(b, sizeof b, "%02X ", p[i]);
        s += b;
    }
    if (n > 24) s += "...";
    return s;
}

// Fixed layouts of the IP commands: minimum packet length and, for commands
// with a count byte, where it sits and how large it may be.
struct Layout {
    uint8_t code;
    uint8_t minLength;
    uint8_t countAt;   // 0: no count byte
    uint8_t maxCount;  // data bytes a write may carry, or bytes a read may ask
    bool countedData;  // the count is followed by that many data bytes
};

constexpr Layout kLayouts[] = {
    {cmd::RUN, 1, 0, 0, false},
    {cmd::STOP, 1, 0, 0, false},
    {cmd::STEP, 1, 0, 0, false},
    {cmd::IP_VERSION, 1, 0, 0, false},
    {cmd::STATUS, 1, 0, 0, false},
    {cmd::ATTACH, 1, 0, 0, false},
    {cmd::WRITE_IDATA, 3, 2, 61, true},
    {cmd::WRITE_XDATA, 5, 4, 59, true},
    {cmd::WRITE_SFR, 3, 2, 61, true},
    {cmd::READ_CODE, 5, 4, MAX_READ, false},
    {cmd::READ_IDATA, 3, 2, MAX_READ, false},
    {cmd::READ_SFR, 3, 2, MAX_READ, false},
    {cmd::READ_XDATA, 5, 4, MAX_READ, false},
    {cmd::READ_PC, 1, 0, 0, false},
    {cmd::WRITE_PC, 4, 0, 0, false},
    {cmd::COMPARATORS, COMPARATOR_PACKET, 0, 0, false},
    {cmd::RESET, 1, 0, 0, false},
    {cmd::STREAM_ADDRESS, 4, 0, 0, false},
    {cmd::MODE, 2, 0, 0, false},
    {cmd::READ_STREAM, 4, 0, 0, false},
    {cmd::END_STREAM, 1, 0, 0, false},
    {cmd::BLANK_CHECK, BLANK_CHECK_SHORT, 0, 0, false},
    {cmd::TRACE, TRACE_PACKET, 0, 0, false},
    {cmd::TRACE_READ, 3, 1, MAX_READ, false},
};

const Layout* layoutOf(uint8_t code) {
    for (const Layout& l : kLayouts) {
        if (l.code == code) return &l;
    }
    return nullptr;
}

bool wellFormed(const Layout& l, const uint8_t* p, size_t n) {
    if (n < l.minLength) return false;
    if (l.countAt == 0) return true;
    const uint8_t count = p[l.countAt];
    if (count > l.maxCount) return false;
    if (l.countedData) return n >= size_t{l.countAt} + 1 + count;
    return count != 0;  // a read of nothing has no reply to give
}

constexpr size_t kCapabilityReads = 7;

}  // namespace

std::array<uint8_t, 21> capabilityRecord(const ProbeConfig& c) {
    std::array<uint8_t, 21> r{};
    const uint8_t count = std::clamp<uint8_t>(c.comparatorCount, 1, 8);
    if (count >= 2) r[0] |= 0x08;
    if (c.opcodeBreakpoints) r[0] |= 0x02;
    if (c.tracePresent) r[0] |= 0x80;
    r[3] = static_cast<uint8_t>(((count - 1) & 7) << 2);
    r[6] = static_cast<uint8_t>((c.traceAreaEnd / 1024) & 0x7F);
    uint8_t e = 0;
    while (e < 7 && (128u << e) < c.traceBufferSize) ++e;
    r[7] = static_cast<uint8_t>(e << 2);
    if (c.autoIncrement) r[8] |= 0x02;
    if (c.bankAddressBit) r[20] |= 0x01;
    return r;
}

ProbeEngine::ProbeEngine(ProbeConfig config)
    : config_(std::move(config)),
      chip_(config_),
      voltage_(config_.ioVoltage),
      linkInterface_(static_cast<uint8_t>(config_.interface)) {}

void ProbeEngine::reply(std::vector<uint8_t> bytes) {
    if (log_) log_("  <- " + hexText(bytes.data(), bytes.size()));
    replies_.push_back(std::move(bytes));
}

bool ProbeEngine::nextReply(std::vector<uint8_t>& out) {
    if (replies_.empty() && readStream_) {
        std::vector<uint8_t> block(STREAM_BLOCK);
        for (uint8_t& b : block) b = chip_.readCode(readAddress_++ & 0xFFFFFF);
        out = std::move(block);
        return true;
    }
    if (replies_.empty()) return false;
    out = std::move(replies_.front());
    replies_.pop_front();
    return true;
}

bool ProbeEngine::ipReachable() const {
    return !config_.faults.noIp && linkInterface_ == static_cast<uint8_t>(config_.interface);
}

void ProbeEngine::command(const uint8_t* p, size_t n) {
    ++commands_;
    const FaultConfig& f = config_.faults;
    if (f.silent || (f.loseLinkAfter >= 0 && commands_ > static_cast<uint64_t>(f.loseLinkAfter))) {
        replies_.clear();
        readStream_ = false;
        return;
    }
    if (log_) log_("-> " + hexText(p, n));
    replies_.clear();
    if (n == 0 || n > MAX_COMMAND) {
        replyByte(BAD_PACKET_ANSWER);
        return;
    }
    if (p[0] != cmd::IP_VERSION) versionReads_ = 0;
    if (probeCommand(p, n)) return;
    const Layout* layout = layoutOf(p[0]);
    if (!layout || !wellFormed(*layout, p, n)) {
        replyByte(BAD_PACKET_ANSWER);
        return;
    }
    if (!ipReachable()) {
        replyByte(NO_IP_ANSWER);
        return;
    }
    ipCommand(p, n);
}

bool ProbeEngine::probeCommand(const uint8_t* p, size_t n) {
    switch (p[0]) {
        case cmd::LINK_CONFIG:
            linkConfig(p, n);
            return true;
        case cmd::PROBE_SETTING:
            probeSetting(p, n);
            return true;
        case cmd::PROBE_FLAG:
            probeFlag(p, n);
            return true;
        default:
            return false;
    }
}

void ProbeEngine::linkConfig(const uint8_t* p, size_t n) {
    if (n < LINK_CONFIG_SHORT) {
        replyByte(BAD_PACKET_ANSWER);
        return;
    }
    linkInterface_ = p[1];
    released_ = false;
    readStream_ = false;  // a host that reconfigures has abandoned any stream
    std::string text = std::string(SIGNATURE) + " " + config_.firmwareVersion.substr(0, 4);
    text.resize(8, ' ');
    text += config_.probeKind;
    reply(std::vector<uint8_t>(text.begin(), text.end()));
}

void ProbeEngine::probeSetting(const uint8_t* p, size_t n) {
    if (n < 3) {
        replyByte(BAD_PACKET_ANSWER);
        return;
    }
    const uint8_t sub = p[1];
    if (sub >= setting::ID_FIRST && sub <= setting::ID_LAST) {
        const int shift = 8 * (setting::ID_LAST - sub);
        reply({sub, static_cast<uint8_t>(config_.probeId >> shift)});
        return;
    }
    switch (sub) {
        case setting::READ_VOLTAGE:
            replyByte(voltage_);
            return;
        case setting::WRITE_VOLTAGE:
            voltage_ = p[2];
            replyByte(voltage_);
            return;
        case setting::RELEASE:
            released_ = true;
            replyByte(ACK);
            return;
        case setting::HOT_ATTACH:
            hotAttach_ = p[2] != 0;
            replyByte(p[2]);
            return;
        default:
            replyByte(BAD_PACKET_ANSWER);
            return;
    }
}

void ProbeEngine::probeFlag(const uint8_t* p, size_t n) {
    if (n < 5) {
        replyByte(BAD_PACKET_ANSWER);
        return;
    }
    if (address24(p + 1) != PROBE_FLAG_ADDRESS) {
        replyByte(0x00);
        return;
    }
    // A read opens the image loader; the clear that follows closes it.
    if (p[4] == 1) {
        bulkTarget_ = BulkTarget::Image;
        image_.clear();
    } else if (bulkTarget_ == BulkTarget::Image) {
        bulkTarget_ = BulkTarget::None;
    }
    if (!config_.faults.noFlagAnswer) replyByte(config_.probeFlag);
}

std::vector<uint8_t> ProbeEngine::pcReply(uint8_t state) const {
    const uint32_t pc = chip_.pc();
    return {state, static_cast<uint8_t>(pc), static_cast<uint8_t>(pc >> 8),
            static_cast<uint8_t>(pc >> 16)};
}

void ProbeEngine::ipVersion() {
    const size_t k = versionReads_++;
    if (k == 0) {
        reply({config_.ipVersion[0], config_.ipVersion[1], config_.ipVersion[2]});
        return;
    }
    const auto record = capabilityRecord(config_);
    const size_t at = (k - 1) * 3;
    reply({record[at], record[at + 1], record[at + 2]});
    if (k == kCapabilityReads) versionReads_ = 0;
}

void ProbeEngine::ipCommand(const uint8_t* p, size_t n) {
    Chip& c = chip_;
    switch (p[0]) {
        case cmd::RUN:
            if (!c.running()) c.run();
            replyByte(STATE_RUNNING);
            return;
        case cmd::STOP:
            c.stop();
            reply(pcReply(STATE_STOPPED));
            return;
        case cmd::STEP:
            reply(c.running() ? pcReply(STATE_RUNNING) : pcReply(c.step()));
            return;
        case cmd::IP_VERSION:
            ipVersion();
            return;
        case cmd::STATUS:
        case cmd::ATTACH:
            replyByte(c.running()               ? STATE_RUNNING
                      : c.stoppedOnBreakpoint() ? STATE_BREAKPOINT
                                                : STATE_STOPPED);
            return;
        case cmd::WRITE_IDATA:
            for (uint8_t i = 0; i < p[2]; ++i)
                c.writeIdata(static_cast<uint8_t>(p[1] + i), p[3 + i]);
            replyByte(ACK);
            return;
        case cmd::WRITE_XDATA:
            for (uint8_t i = 0; i < p[4]; ++i) c.writeXdata(address24(p + 1) + i, p[5 + i]);
            replyByte(ACK);
            return;
        case cmd::WRITE_SFR:
            for (uint8_t i = 0; i < p[2]; ++i) {
                const unsigned a = p[1] + i;
                if (a >= 0x80 && a <= 0xFF) c.writeSfr(static_cast<uint8_t>(a), p[3 + i]);
            }
            replyByte(ACK);
            return;
        case cmd::READ_CODE:
        case cmd::READ_XDATA: {
            std::vector<uint8_t> out(p[4]);
            const uint32_t a = address24(p + 1);
            for (size_t i = 0; i < out.size(); ++i) {
                const uint32_t at = (a + static_cast<uint32_t>(i)) & 0xFFFFFF;
                out[i] = p[0] == cmd::READ_CODE ? c.readCode(at) : c.readXdata(at);
            }
            reply(std::move(out));
            return;
        }
        case cmd::READ_IDATA:
        case cmd::READ_SFR: {
            std::vector<uint8_t> out(p[2]);
            for (size_t i = 0; i < out.size(); ++i) {
                const unsigned a = p[1] + static_cast<unsigned>(i);
                if (p[0] == cmd::READ_IDATA) {
                    out[i] = c.readIdata(static_cast<uint8_t>(a));
                } else {
                    out[i] = a >= 0x80 && a <= 0xFF ? c.readSfr(static_cast<uint8_t>(a)) : 0x00;
                }
            }
            reply(std::move(out));
            return;
        }
        case cmd::READ_PC: {
            auto r = pcReply(0);
            reply({r[1], r[2], r[3]});
            return;
        }
        case cmd::WRITE_PC:
            c.setPc(address24(p + 1));
            replyByte(ACK);
            return;
        case cmd::COMPARATORS:
            c.loadComparators(p);
            replyByte(ACK);
            return;
        case cmd::RESET:
            c.reset();
            reply(pcReply(STATE_STOPPED));
            return;
        case cmd::STREAM_ADDRESS:
            bulkTarget_ = BulkTarget::Code;
            streamAddress_ = address24(p + 1);
            return;
        case cmd::MODE:
            if (p[1] == mode::PROBE_INCREMENT && n >= 3) probeIncrement_ = p[2] != 0;
            return;
        case cmd::READ_STREAM:
            readStream_ = true;
            readAddress_ = address24(p + 1);
            return;
        case cmd::END_STREAM:
            readStream_ = false;
            return;
        case cmd::BLANK_CHECK:
            blankCheck(p, n);
            return;
        case cmd::TRACE:
            traceCommand(p, n);
            return;
        case cmd::TRACE_READ: {
            std::vector<uint8_t> out(p[1]);
            c.trace().read(out.data(), out.size(), p[2] == 1);
            reply(std::move(out));
            return;
        }
        default:
            replyByte(BAD_PACKET_ANSWER);
            return;
    }
}

void ProbeEngine::blankCheck(const uint8_t* p, size_t n) {
    // Short form: start and length, compared with 0x00. Long form: start,
    // end (exclusive) and the blank value.
    const uint32_t start = address24(p + 1);
    uint32_t end = 0;
    uint8_t blank = 0x00;
    if (n >= BLANK_CHECK_LONG) {
        end = address24(p + 4);
        blank = p[7];
    } else {
        end = start + address24(p + 4);
    }
    end = std::min<uint32_t>(end, 0x1000000);
    auto fail = [&](uint32_t a, uint8_t b) {
        reply({b, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
               static_cast<uint8_t>(a >> 16)});
    };
    // Past the memory the chip has, code reads as the blank value.
    const uint32_t present = std::max<uint32_t>(0x10000, chip_.codeMemory().end());
    uint32_t a = start;
    for (; a < end && a < present; ++a) {
        const uint8_t b = chip_.readCode(a);
        if (b != blank) return fail(a, b);
    }
    if (a < end && config_.blankValue != blank) return fail(a, config_.blankValue);
    reply({blank, static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8),
           static_cast<uint8_t>(end >> 16)});
}

void ProbeEngine::traceCommand(const uint8_t* p, size_t) {
    TraceUnit& t = chip_.trace();
    if (p[1] == 0) {
        const uint16_t count = t.count();
        reply({t.statusFlags(), static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
        return;
    }
    if (p[2] != 0) {
        t.start((p[2] & 0x40) != 0, p[3]);
    } else {
        t.stop();
    }
    replyByte(ACK);
}

void ProbeEngine::bulk(const uint8_t* data, size_t n) {
    const FaultConfig& f = config_.faults;
    if (f.silent || (f.loseLinkAfter >= 0 && commands_ > static_cast<uint64_t>(f.loseLinkAfter))) {
        return;
    }
    if (log_) log_("=> bulk " + std::to_string(n) + " bytes");
    if (bulkTarget_ == BulkTarget::Image) {
        const size_t take = std::min(n, FIRMWARE_IMAGE_SIZE - image_.size());
        image_.insert(image_.end(), data, data + take);
        if (image_.size() == FIRMWARE_IMAGE_SIZE) finishImage();
        return;
    }
    if (bulkTarget_ != BulkTarget::Code || !ipReachable()) return;
    for (size_t i = 0; i < n; ++i) streamByte(data[i]);
    chip_.codeMemory().endBurst();
}

void ProbeEngine::streamByte(uint8_t value) {
    chip_.writeCode(streamAddress_, value);
    // On YBUS the write path steps only when AU or the probe's own increment
    // mode asks for it; the other links always step.
    const bool au = (chip_.readSfr(flash_sfr::AU) & flash_sfr::AU_BIT) != 0;
    if (config_.interface != InterfaceKind::YBUS || au || probeIncrement_) {
        streamAddress_ = (streamAddress_ + 1) & 0xFFFFFF;
    }
}

void ProbeEngine::finishImage() {
    bulkTarget_ = BulkTarget::None;
    const auto version = firmwareImageVersion(image_.data(), image_.size());
    if (!version) {
        if (log_) log_("  firmware image rejected");
        return;
    }
    config_.firmwareVersion = *version;
    config_.probeFlag = 1;
    if (log_) log_("  firmware " + *version + " installed");
}

void ProbeEngine::advance(uint32_t ms) {
    chip_.codeMemory().elapse(ms);
    if (chip_.running()) chip_.execute(uint64_t{ms} * config_.instructionsPerMs);
}

}  // namespace emulator
