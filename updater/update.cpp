/*
 * Runs the firmware update, one Updater per call of runUpdate. Each of up to two passes opens the
 * single attached probe and reads its probe flag, sending on pipe 01 and reading the reply on pipe
 * 00. It then either sends the start image, or clears the flag and identifies the probe. Pass 1
 * only identifies, then releases the probe and drops the handles. Pass 2 compares the
 * identification with the release version and either ends up to date or sends the release image
 * over pipe 02. Each outcome in the loop shows one message box through the UpdateUi and returns
 * the report.
 */
#include "updater/update.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vendrik {

namespace {

// Probe commands (pipe 01).
constexpr uint8_t kProbeFlag = 0x2B;
constexpr uint8_t kFlagRead = 1;
constexpr uint8_t kFlagClear = 0;
constexpr uint8_t kLinkConfig[] = {0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
constexpr size_t kLinkConfigCallByte = 9;  // 0 on the first call, 1 on the second
constexpr uint8_t kRelease[] = {0x24, 0x02, 0x00};
constexpr char kSignature[] = "KVN";
constexpr size_t kVersionAt = 4;  // four characters in the link-configuration reply
constexpr size_t kVersionLength = 4;
constexpr uint8_t kNoAnswer = 0xAA;
constexpr uint8_t kFlagHealthy = 1;

// Waits and polls, in ms.
constexpr uint32_t kStartPause = 100;
constexpr uint32_t kOpenPause = 100;
constexpr uint32_t kFlagTimeout = 1000;
constexpr uint32_t kFlagPoll = 50;
constexpr uint32_t kIdentPause = 100;
constexpr uint32_t kIdentTimeout = 5000;
constexpr uint32_t kReleaseTimeout = 1000;
constexpr uint32_t kReleasePoll = 5;
constexpr uint32_t kChunkPause = 100;  // after each piece, and again after its progress step
constexpr uint32_t kImageEndPause = 200;
constexpr uint16_t kChunk = 1024;
constexpr size_t kReplyBuffer = 4096;
constexpr int kPasses = 2;

class Updater {
  public:
    Updater(platform::Clock& clock, UpdateUi& ui) : clock_(clock), ui_(ui) {}

    UpdateReport run() {
        clock_.sleep(kStartPause);
        for (int pass = 1; pass <= kPasses; ++pass) {
            // openSingleProbe stores its own reason, and for no probe its result, before returning
            // false, so failed is called without a reason and keeps them.
            if (!openSingleProbe()) return failed();
            const uint8_t flag = readFlag();
            // The start image is for a probe that never answered; one that
            // answered before and now stays silent has gone away.
            if (!flagAnswered_ && answeredBefore_)
                return failed("the probe stopped answering (probe flag read, pass " +
                              std::to_string(pass) + ")");
            // A flag other than 1 includes the no-answer value, so on pass 1 a probe that stays
            // silent gets the start image; on pass 2 silence has already failed just above.
            if (flag != kFlagHealthy) {
                if (!transferImage(*io_, kStartImage, clock_, ui_))
                    return failed("the link broke during the start image");
                clearFlag();
                return succeeded();
            }
            clearFlag();
            if (!identify()) return failed("the probe did not identify itself");
            answeredBefore_ = true;
            // Pass 1 releases the probe and drops its handles so pass 2 starts from a fresh open;
            // pass 2's identification overwrites ident_.
            if (pass == 1) {
                release();
                io_.reset();
                continue;
            }
            // The last byte of ident_ and the last character of the release version's text length
            // are left out; with kVersionTextLength 9, reply bytes 0..7 are compared with the
            // version's first 8 characters. A shorter ident_ gives a shorter slice, which does not
            // match.
            if (ident_.substr(0, ident_.empty() ? 0 : ident_.size() - 1) ==
                std::string(kReleaseVersion, kVersionTextLength - 1)) {
                release();
                io_.reset();
                ui_.showBox(kBoxInformation, kTextNoUpdate);
                report_.result = UpdateResult::UpToDate;
                return report_;
            }
            (void)readFlag();
            if (!flagAnswered_)
                return failed(
                    "the probe stopped answering (probe flag read before the release "
                    "image)");
            if (!transferImage(*io_, kReleaseImage, clock_, ui_))
                return failed("the link broke during the release image");
            clearFlag();
            return succeeded();
        }
        return report_;
    }

  private:
    bool openSingleProbe() {
        io_ = std::make_unique<TUsbIo>(clock_);
        DeviceList list = TUsbIo::CreateDeviceList(platform::usb::kUsbioInterfaceClass);
        if (!list) {
            report_.reason = "the USB device list is not available";
            return false;
        }
        std::vector<uint32_t> indices;
        TUsbIo::MakeDeviceList(list.get(), indices);
        if (indices.empty()) {
            report_.result = UpdateResult::NoProbe;
            report_.reason = "no TARN probe found";
            report_.detail = platform::usb::searchReport(*list);
            return false;
        }
        if (indices.size() > 1) {
            surveyProbes(list.get(), indices);
            report_.reason = std::to_string(indices.size()) +
                             " TARN probes are attached; attach only the one to update";
            return false;
        }
        clock_.sleep(kOpenPause);
        // Open refuses while any pipe handle is open, so handles are closed first.
        io_->Realease();
        if (!io_->Open(indices[0], list.get(), platform::usb::kUsbioInterfaceClass)) {
            TUsbIo::DestroyDeviceList(list);
            report_.reason = "the probe could not be opened";
            return false;
        }
        return true;
    }

    void surveyProbes(const platform::usb::DeviceList* list, const std::vector<uint32_t>& indices) {
        report_.probes.clear();
        for (uint32_t index : indices) {
            TARNDeviceInfoType info;
            info.isConnected = io_->Open(index, list, platform::usb::kUsbioInterfaceClass);
            if (info.isConnected) {
                info.isUsed = io_->isUsed();
                // isUsed needs the device handle this Open made; a probe another program holds is
                // not identified, so its version stays empty.
                if (!info.isUsed && identify() && ident_.size() >= kVersionAt + kVersionLength)
                    info.firmwareVer = ident_.substr(kVersionAt, kVersionLength);
                // Closing the handles after each probe keeps the next Open in this loop from being
                // refused.
                io_->Realease();
            }
            report_.probes.push_back(info);
        }
    }

    bool sendCommand(const uint8_t* bytes, uint16_t n) {
        sentAt_ = clock_.tickCount();
        return io_->Ep2Send(bytes, n) == n;
    }

    // Reads pipe 00 until a reply or until timeout ms have passed since the
    // command went out; poll 0 reads again at once.
    size_t waitReply(uint32_t timeout, uint32_t poll) {
        for (;;) {
            const size_t n = io_->Ep1Receive(reply_, sizeof reply_);
            if (n > 0) return n;
            // The time-out counts from when the command was sent, so time spent writing it counts
            // against the wait.
            if (clock_.tickCount() - sentAt_ >= timeout) return 0;
            if (poll) clock_.sleep(poll);
        }
    }

    uint8_t probeFlag(uint8_t op) {
        const uint8_t packet[] = {kProbeFlag, 0x00, static_cast<uint8_t>(kImageLoadAddress >> 8),
                                  static_cast<uint8_t>(kImageLoadAddress & 0xFF), op};
        (void)sendCommand(packet, sizeof packet);
        flagAnswered_ = waitReply(kFlagTimeout, kFlagPoll) > 0;
        // With no reply within 1000 ms the flag reads as kNoAnswer, which never equals
        // kFlagHealthy.
        return flagAnswered_ ? reply_[0] : kNoAnswer;
    }
    uint8_t readFlag() { return probeFlag(kFlagRead); }
    void clearFlag() { (void)probeFlag(kFlagClear); }

    bool identify() {
        ident_.clear();
        // Two link-configuration commands go out, differing only in byte 9 (0, then 1); both
        // replies must start with the three letters KVN, and ident_ keeps the second.
        for (uint8_t call = 0; call < 2; ++call) {
            clock_.sleep(kIdentPause);
            (void)io_->Ep1Receive(reply_, sizeof reply_);
            (void)io_->Ep1Receive(reply_, sizeof reply_);
            uint8_t packet[sizeof kLinkConfig];
            std::memcpy(packet, kLinkConfig, sizeof packet);
            packet[kLinkConfigCallByte] = call;
            (void)sendCommand(packet, sizeof packet);
            // Poll 0 reads pipe 00 again at once, for up to 5000 ms.
            const size_t n = waitReply(kIdentTimeout, 0);
            if (n < sizeof kSignature - 1 || std::memcmp(reply_, kSignature, 3) != 0) return false;
            ident_.assign(reinterpret_cast<const char*>(reply_), std::min(n, kVersionTextLength));
        }
        return true;
    }

    void release() {
        (void)sendCommand(kRelease, sizeof kRelease);
        (void)waitReply(kReleaseTimeout, kReleasePoll);
    }

    UpdateReport failed(const std::string& reason = "") {
        io_.reset();
        // An empty reason keeps whatever reason an earlier step stored.
        if (!reason.empty()) report_.reason = reason;
        // NoProbe is kept so the report and the box can tell that case apart; every other failure
        // becomes CommunicationError.
        if (report_.result != UpdateResult::NoProbe)
            report_.result = UpdateResult::CommunicationError;
        // With no probe the box itself says so, and where the probe was
        // looked for: the user reads that before anything else.
        const bool none = report_.result == UpdateResult::NoProbe;
        ui_.showBox(kBoxError, none ? std::string(kTextNoProbe) + "\n" + report_.detail
                                    : std::string(kTextFailed));
        return report_;
    }

    UpdateReport succeeded() {
        io_.reset();
        report_.result = UpdateResult::Updated;
        ui_.showBox(kBoxInformation, kTextSucceeded);
        return report_;
    }

    platform::Clock& clock_;
    UpdateUi& ui_;
    std::unique_ptr<TUsbIo> io_;
    UpdateReport report_;
    std::string ident_;            // reply bytes 0..8 of the last identification
    bool flagAnswered_ = false;    // the last probe-flag command got a reply
    bool answeredBefore_ = false;  // an identification pass went through
    uint32_t sentAt_ = 0;
    uint8_t reply_[kReplyBuffer];
};

}  // namespace

bool transferImage(TUsbIo& io, const FirmwareImageRecord& image, platform::Clock& clock,
                   UpdateUi& ui) {
    // A null or empty image counts as sent, with no progress steps.
    if (!image.bytes || image.length == 0) return true;
    uint32_t sent = 0;
    while (sent < image.length) {
        // A 2500-byte image goes as 1024, 1024 and 452 bytes, with progress 40, 81 and 100 from
        // integer division.
        const uint16_t piece =
            static_cast<uint16_t>(std::min<uint32_t>(kChunk, image.length - sent));
        if (io.Ep3Send(image.bytes + sent, piece) != piece) return false;
        sent += piece;
        clock.sleep(kChunkPause);
        ui.setProgress(static_cast<int>(sent * 100 / image.length));
        clock.sleep(kChunkPause);
    }
    // The final 100 and the repaint are sent even when the last step already reached 100.
    ui.setProgress(100);
    ui.repaint();
    clock.sleep(kImageEndPause);
    return true;
}

UpdateReport runUpdate(platform::Clock& clock, UpdateUi& ui) {
    return Updater(clock, ui).run();
}

}  // namespace vendrik
