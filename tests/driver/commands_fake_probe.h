#pragma once
// A scripted probe for the command, code-transfer, memory and register tests:
// it answers each debug-IP command from a small memory model at once, records
// every packet written to pipes 1 and 2, and can be told to fail. The fixture
// opens the link to it on a VirtualClock and plays the host window and
// callback.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/memory.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace telvora::testing {

struct Packet {
    int pipe;
    std::vector<uint8_t> bytes;
};

class FakeProbe : public platform::usb::UsbDevice {
  public:
    std::vector<uint8_t> code = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> xdata = std::vector<uint8_t>(0x20000, 0);
    std::array<uint8_t, 256> idata{};
    std::array<uint8_t, 128> sfr{};
    uint32_t pc = 0;
    std::vector<Packet> packets;
    int loseLinkAfter = -1;                // pipe-1 packets answered before the probe falls silent
    bool noIpAnswer = false;               // answer every command with 0xAA
    int streamBlocksLeft = -1;             // read-stream blocks sent before the stream stalls
    std::array<uint8_t, 3> traceStatus{};  // flags, count low, count high
    std::vector<uint8_t> traceData;        // the trace read stream; 0xFF past its end

    std::string description() const override { return "Tarnprobe TARN2 (test)"; }

    bool packetWritten(int pipe, const uint8_t* data, size_t length) override {
        packets.push_back({pipe, std::vector<uint8_t>(data, data + length)});
        if (pipe == 2) {
            for (size_t i = 0; i < length; ++i) code[(streamAddress_++) % code.size()] = data[i];
            return true;
        }
        if (loseLinkAfter >= 0 && answered_++ >= loseLinkAfter) return true;
        if (noIpAnswer) {
            replies_.push_back({0xAA});
            return true;
        }
        answer(data, length);
        return true;
    }

    bool nextPacket(int, std::vector<uint8_t>& packet) override {
        if (streaming_ && streamBlocksLeft != 0) {
            if (streamBlocksLeft > 0) --streamBlocksLeft;
            packet.resize(4096);
            for (auto& b : packet) b = code[(streamAddress_++) % code.size()];
            return true;
        }
        if (replies_.empty()) return false;
        packet = std::move(replies_.front());
        replies_.pop_front();
        return true;
    }

    // Packets on pipe 1 with the given command code.
    std::vector<std::vector<uint8_t>> commands(uint8_t code) const {
        std::vector<std::vector<uint8_t>> out;
        for (const Packet& p : packets)
            if (p.pipe == 1 && !p.bytes.empty() && p.bytes[0] == code) out.push_back(p.bytes);
        return out;
    }
    // Total bytes written to the bulk pipe.
    size_t bulkBytes() const {
        size_t n = 0;
        for (const Packet& p : packets)
            if (p.pipe == 2) n += p.bytes.size();
        return n;
    }

  private:
    static uint32_t address24(const uint8_t* p) { return p[0] << 16 | p[1] << 8 | p[2]; }

    void answer(const uint8_t* d, size_t n) {
        std::vector<uint8_t> r;
        switch (d[0]) {
            case cmd::kReadCode:
                for (int i = 0; i < d[4]; ++i)
                    r.push_back(code[(address24(d + 1) + i) % code.size()]);
                break;
            case cmd::kReadExternal:
                for (int i = 0; i < d[4]; ++i)
                    r.push_back(xdata[(address24(d + 1) + i) % xdata.size()]);
                break;
            case cmd::kReadInternal:
                for (int i = 0; i < d[2]; ++i) r.push_back(idata[(d[1] + i) & 0xFF]);
                break;
            case cmd::kReadSfr:
                for (int i = 0; i < d[2]; ++i) r.push_back(sfr[(d[1] + i - 0x80) & 0x7F]);
                break;
            case cmd::kWriteInternal:
                for (int i = 0; i < d[2]; ++i) idata[(d[1] + i) & 0xFF] = d[3 + i];
                r = {0};
                break;
            case cmd::kWriteSfr:
                for (int i = 0; i < d[2]; ++i) sfr[(d[1] + i - 0x80) & 0x7F] = d[3 + i];
                r = {0};
                break;
            case cmd::kWriteExternal:
                for (int i = 0; i < d[4]; ++i)
                    xdata[(address24(d + 1) + i) % xdata.size()] = d[5 + i];
                r = {0};
                break;
            case cmd::kReadPc:
                r = {uint8_t(pc), uint8_t(pc >> 8), uint8_t(pc >> 16)};
                break;
            case cmd::kStop:
                r = {0, uint8_t(pc), uint8_t(pc >> 8), uint8_t(pc >> 16)};
                break;
            case cmd::kWritePc:
                pc = address24(d + 1);
                r = {0};
                break;
            case cmd::kStreamAddress:
                streamAddress_ = address24(d + 1);
                return;
            case cmd::kStartReadStream:
                streamAddress_ = address24(d + 1);
                streaming_ = true;
                return;
            case cmd::kEndStream:
                streaming_ = false;
                return;
            case cmd::kModeSwitch:
                return;
            case cmd::kResetCpu:
                r = {0, 0, 0, 0};
                break;
            case cmd::kBlankCheck: {
                // Short form: start and length, against 0x00; long form:
                // start, exclusive end and the blank value.
                const uint32_t start = address24(d + 1);
                const bool longForm = n >= 11;
                const uint32_t end = longForm ? address24(d + 4) : start + address24(d + 4);
                const uint8_t blank = longForm ? d[7] : 0x00;
                r = {blank, uint8_t(end), uint8_t(end >> 8), uint8_t(end >> 16)};
                for (uint32_t a = start; a < end; ++a) {
                    if (code[a % code.size()] == blank) continue;
                    r = {code[a % code.size()], uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16)};
                    break;
                }
                break;
            }
            case cmd::kTrace:
                r = d[1] == 0 ? std::vector<uint8_t>(traceStatus.begin(), traceStatus.end())
                              : std::vector<uint8_t>{0};
                break;
            case cmd::kTraceRead:
                if (d[2] == 1) traceReadAt_ = 0;
                for (int i = 0; i < d[1]; ++i, ++traceReadAt_)
                    r.push_back(traceReadAt_ < traceData.size() ? traceData[traceReadAt_] : 0xFF);
                break;
            default:
                r = {0};
                break;
        }
        replies_.push_back(std::move(r));
    }

    std::deque<std::vector<uint8_t>> replies_;
    uint32_t streamAddress_ = 0;
    size_t traceReadAt_ = 0;
    bool streaming_ = false;
    int answered_ = 0;
};

// Opens the link to a FakeProbe on a VirtualClock with a host window,
// callback and project record.
class FakeProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setDefaultClock(&clock);
        platform::usb::DeviceRegistry::instance().reset();
        platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
        resetSessionState();
        resetLinkState();
        resetMemoryState();
        resetRegisterState();
        current() = this;
        std::snprintf(project.deviceName, sizeof project.deviceName, "TLV51");
        window.sendMessage = &FakeProbeTest::sendMessage;
        window.postMessage = &FakeProbeTest::postMessage;
        host().project = &project;
        host().window = &window;
        host().callback = &FakeProbeTest::callback;
        host().pcCell = &pcCell;
        settings().busWidth = 1;
        settings().interfaceType = INTERFACE_YBUS;
        settings().cacheCode = 1;
        settings().downloadFlags = 2;
        settings().clockMHz = 1.0f;
        ipCaps().probeFirmware = 3.05f;
        probe = std::make_shared<FakeProbe>();
        platform::usb::DeviceRegistry::instance().plug(probe);
        ASSERT_TRUE(openProbe());
        releaseLink();
        createMemoryMaps();
    }

    void TearDown() override {
        close();
        platform::usb::DeviceRegistry::instance().reset();
        resetMemoryState();
        resetRegisterState();
        resetSessionState();
        resetLinkState();
        platform::setDefaultClock(nullptr);
        current() = nullptr;
    }

    // Sizes of the data parts of the packets with this command code.
    std::vector<int> lengthsOf(uint8_t code, int lengthByte) const {
        std::vector<int> out;
        for (const auto& p : probe->commands(code)) out.push_back(p[lengthByte]);
        return out;
    }

    static FakeProbeTest*& current() {
        static FakeProbeTest* test = nullptr;
        return test;
    }
    static intptr_t sendMessage(AgdiWindow*, uint32_t, uintptr_t wParam, intptr_t lParam) {
        if (wParam == AG_MSG_OUTPUT || wParam == AG_MSG_FLASH_OUTPUT)
            current()->output += reinterpret_cast<const char*>(lParam);
        return 0;
    }
    static int32_t postMessage(AgdiWindow*, uint32_t, uintptr_t, intptr_t) { return 1; }
    static void* callback(uint32_t code, void* arg) {
        FakeProbeTest* t = current();
        if (code == AG_CB_PROGRESS) {
            const auto* p = static_cast<const AgdiProgress*>(arg);
            if (p->action == AG_PROGRESS_START && p->label) t->progressLabels.push_back(p->label);
        } else if (code == AG_CB_REFRESH) {
            ++t->refreshes;
            if (t->onRefresh) t->onRefresh();
        } else if (code == AG_CB_REGISTER_VIEW) {
            t->announcedView = static_cast<AgdiRegView*>(arg);
        } else if (code == AG_CB_SEGMENTS) {
            static const AgdiSegment kEnd{};
            auto& list = t->segments;
            auto* previous = static_cast<AgdiSegment*>(arg);
            AgdiSegment* next = previous == nullptr ? list.data() : previous + 1;
            if (list.empty() || next >= list.data() + list.size())
                return const_cast<AgdiSegment*>(&kEnd);
            return next;
        }
        if (code == AG_CB_PROGRESS)
            t->progressActions.push_back(static_cast<AgdiProgress*>(arg)->action);
        return nullptr;
    }

    platform::VirtualClock clock;
    std::shared_ptr<FakeProbe> probe;
    AgdiProject project{};
    AgdiWindow window{};
    uint32_t pcCell = 0;
    std::string output;
    std::vector<std::string> progressLabels;
    std::vector<int> progressActions;
    std::vector<AgdiSegment> segments;  // the loaded program, for callback 15
    int refreshes = 0;
    std::function<void()> onRefresh;
    AgdiRegView* announcedView = nullptr;
};

}  // namespace telvora::testing
