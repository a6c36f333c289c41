#include "driver/flash/blank_check.h"

#include <algorithm>
#include <cstdio>

#include "driver/flash/algorithm.h"
#include "driver/flash/flash_texts.h"
#include "driver/link/codetransfer.h"
#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/diagnostics.h"
#include "driver/session/state.h"

namespace telvora {

namespace {

constexpr uint8_t kBlankLongTrailer[] = {0x00, 0x00, 0x01};
constexpr int kEmptyBlocksAllowed = 3;  // in a row, in the stream variant

struct Check {
    uint32_t start;
    uint32_t length;
    BlankProgress progress;
    BlankMessage message;
    uint32_t& errors;

    void report(uint32_t done) const {
        if (progress && length > 0)
            progress(static_cast<int32_t>(std::min<uint64_t>(100, uint64_t{done} * 100 / length)));
    }

    // A failure at address: counted, shown, and asked about; true to go on.
    bool goOnAfterFailure(uint32_t address) const {
        ++errors;
        char text[96];
        std::snprintf(text, sizeof text, flash_text::kBlankFailedAt, address & 0xFFFFFF);
        if (message) message(text);
        std::snprintf(text, sizeof text, flash_text::kBlankQuestion, address & 0xFFFFFF);
        const MessageBoxText box{text, flash_text::kBlankQuestionCaption,
                                 platform::ui::Buttons::YesNo, platform::ui::Icon::Error};
        return messageBox(box) == platform::ui::kIdYes;
    }
};

uint32_t stopped(uint32_t address) {
    return (address & 0xFFFFFF) | kBlankStopTag;
}

// The probe compares with 0x00 in the short request; the driver compares
// with the project's blank value, so erased 0xFF flash checks blank.
uint8_t driverReference() {
    return settings().blankValue;
}

uint32_t checkByShortReads(const Check& c) {
    static uint8_t reply[REPLY_BUFFER_SIZE];
    const uint8_t blank = driverReference();
    for (uint32_t done = 0; done < c.length;) {
        const uint32_t n = std::min(kBlankReadPiece, c.length - done);
        uint8_t packet[5] = {cmd::kReadCode};
        putAddress24(packet + 1, c.start + done);
        packet[4] = static_cast<uint8_t>(n);
        if (exchange(packet, sizeof packet, reply, sizeof reply) != EXCHANGE_OK) return c.start;
        for (uint32_t i = 0; i < n; ++i) {
            if (reply[i] != blank && !c.goOnAfterFailure(c.start + done + i))
                return stopped(c.start + done + i);
        }
        done += n;
        c.report(done);
    }
    return 0;
}

uint32_t checkByStream(const Check& c) {
    static uint8_t reply[REPLY_BUFFER_SIZE];
    const uint8_t blank = driverReference();
    if (!acquireLink()) return 0;
    uint8_t start[4] = {cmd::kStartReadStream};
    putAddress24(start + 1, c.start);
    writeCommand(start, sizeof start);
    uint32_t result = 0;
    int emptyInARow = 0;
    for (uint32_t done = 0; done < c.length && result == 0;) {
        uint32_t count = 0;
        // A lost link or debug IP ends the stream; the session ends with it.
        if (collectReply(reply, sizeof reply, &count) != EXCHANGE_OK) break;
        // An empty block is a slow probe, until it has come too often: then
        // the rest of the range was never seen, and is not taken as blank.
        if (count == 0) {
            if (++emptyInARow < kEmptyBlocksAllowed) continue;
            char text[96];
            std::snprintf(text, sizeof text, flash_text::kBlankStreamEnded,
                          (c.start + done) & 0xFFFFFF);
            outputFormat(flash_text::kError, text);
            result = stopped(c.start + done);
            break;
        }
        emptyInARow = 0;
        const uint32_t take = std::min(count, c.length - done);
        for (uint32_t i = 0; i < take; ++i) {
            if (reply[i] != blank && !c.goOnAfterFailure(c.start + done + i)) {
                result = stopped(c.start + done + i);
                break;
            }
        }
        done += take;
        c.report(done);
    }
    const uint8_t end[] = {cmd::kEndStream};
    writeCommand(end, sizeof end);
    releaseLink();
    return result;
}

uint32_t checkByProbe(const Check& c, bool longRequest) {
    static uint8_t reply[REPLY_BUFFER_SIZE];
    const uint8_t blank = longRequest ? settings().blankValue : 0x00;
    c.report(0);
    for (uint32_t done = 0; done < c.length;) {
        const uint32_t n = std::min(kBlankRequest, c.length - done);
        const uint32_t from = c.start + done;
        uint8_t packet[11] = {cmd::kBlankCheck};
        putAddress24(packet + 1, from);
        uint32_t size = 7;
        if (longRequest) {
            putAddress24(packet + 4, from + n);
            packet[7] = blank;
            std::copy(std::begin(kBlankLongTrailer), std::end(kBlankLongTrailer), packet + 8);
            size = 11;
        } else {
            putAddress24(packet + 4, n);
        }
        if (exchange(packet, size, reply, sizeof reply) != EXCHANGE_OK) return 0;
        if (reply[0] == blank) {
            done += n;
        } else {
            const uint32_t failed = reply[3] * 65536u + reply[2] * 256u + reply[1];
            if (!c.goOnAfterFailure(failed)) return stopped(failed);
            // Resume just after the failing byte; a reply outside the request
            // still moves the check on.
            const uint32_t next = failed - c.start + 1;
            done = next > done && next <= done + n ? next : done + n;
        }
        c.report(done);
    }
    return 0;
}

}  // namespace

BlankCheckVariant blankCheckVariant() {
    const int firmware = firmwareVersionHundredths();
    const bool ybus = settings().interfaceType == INTERFACE_YBUS;
    if (firmware >= kFirmwareBlankLong && ybus) return BlankCheckVariant::D;
    // The short request has no field for the blank value: the probe compares
    // with 0x00. Flash erased to another value is read and compared here.
    if (firmware >= kFirmwareBlankShort && ybus && settings().blankValue == 0)
        return BlankCheckVariant::C;
    if (firmware >= kFirmwareBlankStream) return BlankCheckVariant::B;
    return BlankCheckVariant::A;
}

uint32_t flashBlankCheck(uint32_t start, uint32_t length, BlankProgress progress,
                         BlankMessage message, uint32_t& errorCount) {
    diagnosticLine(flash_text::diag::kBlankCheck);
    const Check c{start, length, progress, message, errorCount};
    switch (blankCheckVariant()) {
        case BlankCheckVariant::D:
            return checkByProbe(c, true);
        case BlankCheckVariant::C:
            return checkByProbe(c, false);
        case BlankCheckVariant::B:
            return checkByStream(c);
        case BlankCheckVariant::A:
        default:
            return checkByShortReads(c);
    }
}

}  // namespace telvora
