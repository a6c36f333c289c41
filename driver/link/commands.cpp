#include "driver/link/commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "driver/link/link.h"
#include "driver/session/memory.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"
#include "interfaces/host_address.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {

constexpr int kImageAllocationTries = 6;
constexpr uint8_t kBankSwitchReadMask = 0x3F;
constexpr int kAutoIncrementPauseMs = 50;

// Writing one of these SFRs on a "ZR" device disturbs the PC, which must be
// read and written back once afterwards.
constexpr std::array<uint8_t, 10> kZrPcDisturbingSfrs = {0xA8, 0xB7, 0xB8, 0x88, 0x98,
                                                         0xC0, 0xE8, 0xB6, 0xF8, 0xCF};
constexpr char kZrDevicePrefix[] = "ZR";

struct Images {
    std::unique_ptr<uint8_t[]> internal;
    std::unique_ptr<uint8_t[]> sfr;
};
Images& images() {
    static Images instance;
    return instance;
}

uint8_t storedSfrValue(uint8_t address, uint8_t value) {
    return address == sfr::kBankSwitch ? static_cast<uint8_t>(value & kBankSwitchReadMask) : value;
}

// One reply buffer for all command replies: operations never nest an
// exchange inside the handling of another's reply.
uint8_t* replyBuffer() {
    static std::array<uint8_t, kReplyCapacity> buffer;
    return buffer.data();
}

int exchangePacket(const uint8_t* packet, int length) {
    return exchange(packet, length, replyBuffer(), kReplyCapacity);
}

// Splits n bytes into packets of at most `max` with the odd remainder first
// and hands each piece's offset and size to send; stops when send fails.
template <typename Send>
bool forEachWritePiece(int n, int max, Send send) {
    int done = 0;
    int piece = firstPieceSize(n, max);
    while (done < n) {
        if (!send(done, piece)) return false;
        done += piece;
        piece = max;
    }
    return true;
}

bool writeSmallPackets(uint8_t code, uint8_t address, const uint8_t* bytes, int n, int max) {
    return forEachWritePiece(n, max, [&](int offset, int piece) {
        uint8_t packet[64];
        packet[0] = code;
        packet[1] = static_cast<uint8_t>(address + offset);
        packet[2] = static_cast<uint8_t>(piece);
        std::memcpy(packet + 3, bytes + offset, piece);
        return exchangePacket(packet, piece + 3) != -1;
    });
}

bool deviceNameStartsWith(const char* prefix) {
    const AgdiProject* project = host().project;
    return project && std::strncmp(project->deviceName, prefix, std::strlen(prefix)) == 0;
}

uint8_t* allocateImage(int size) {
    for (int attempt = 0; attempt < kImageAllocationTries; ++attempt) {
        if (auto* image = new (std::nothrow) uint8_t[size]) return image;
    }
    return nullptr;
}

}  // namespace

bool internalImageValid() {
    return images().internal != nullptr;
}
bool sfrImageValid() {
    return images().sfr != nullptr;
}
void dropInternalImage() {
    images().internal.reset();
}
void dropSfrImage() {
    images().sfr.reset();
}
void dropDataImages() {
    dropInternalImage();
    dropSfrImage();
}

bool readInternalImage() {
    std::unique_ptr<uint8_t[]> image(allocateImage(kInternalImageSize));
    if (!image) return false;
    for (int base = 0; base < kInternalImageSize; base += kMaxReadBytes) {
        const uint8_t packet[] = {cmd::kReadInternal, static_cast<uint8_t>(base), kMaxReadBytes};
        const int answer = exchangePacket(packet, sizeof packet);
        if (answer == -1) return false;
        if (answer == 1)
            std::memset(image.get() + base, 0, kMaxReadBytes);
        else
            std::memcpy(image.get() + base, replyBuffer(), kMaxReadBytes);
    }
    images().internal = std::move(image);
    return true;
}

bool readSfrImage() {
    std::unique_ptr<uint8_t[]> image(allocateImage(kSfrImageSize));
    if (!image) return false;
    for (int base = 0; base < kSfrImageSize; base += kMaxReadBytes) {
        const uint8_t packet[] = {cmd::kReadSfr, static_cast<uint8_t>(kSfrBase + base),
                                  kMaxReadBytes};
        if (exchangePacket(packet, sizeof packet) != 0) return false;
        std::memcpy(image.get() + base, replyBuffer(), kMaxReadBytes);
    }
    const int bankSwitch = sfr::kBankSwitch - kSfrBase;
    image[bankSwitch] = storedSfrValue(sfr::kBankSwitch, image[bankSwitch]);
    images().sfr = std::move(image);
    return true;
}

bool readInternal(uint8_t address, uint8_t* out, int n) {
    if (!internalImageValid() && !readInternalImage()) return false;
    n = std::min(n, kInternalImageSize - address);
    std::memcpy(out, images().internal.get() + address, n);
    return true;
}

bool readSfr(uint8_t address, uint8_t* out, int n) {
    if (address < kSfrBase) return false;
    if (!sfrImageValid() && !readSfrImage()) return false;
    n = std::min(n, kInternalImageSize - address);
    std::memcpy(out, images().sfr.get() + (address - kSfrBase), n);
    return true;
}

bool readData(uint8_t offset, uint8_t* out, int n) {
    if (offset >= kSfrBase) return readSfr(offset, out, n);
    const int below = std::min(n, kSfrBase - offset);
    if (!readInternal(offset, out, below)) return false;
    return n == below || readSfr(kSfrBase, out + below, n - below);
}

bool writeInternal(uint8_t address, const uint8_t* bytes, int n) {
    const bool ok =
        writeSmallPackets(cmd::kWriteInternal, address, bytes, n, kMaxInternalWriteBytes);
    dropInternalImage();
    return ok;
}

bool writeSfr(uint8_t address, const uint8_t* bytes, int n) {
    bool disturbsPc = false;
    const bool ok = forEachWritePiece(n, kMaxSfrWriteBytes, [&](int offset, int piece) {
        uint8_t packet[64];
        packet[0] = cmd::kWriteSfr;
        packet[1] = static_cast<uint8_t>(address + offset);
        packet[2] = static_cast<uint8_t>(piece);
        for (int i = 0; i < piece; ++i) {
            const auto target = static_cast<uint8_t>(address + offset + i);
            uint8_t value = bytes[offset + i];
            if (target == sfr::kFlashControl) value &= 0xFE;
            packet[3 + i] = value;
            if (auto& image = images().sfr; image && target >= kSfrBase)
                image[target - kSfrBase] = storedSfrValue(target, value);
            disturbsPc =
                disturbsPc || std::find(kZrPcDisturbingSfrs.begin(), kZrPcDisturbingSfrs.end(),
                                        target) != kZrPcDisturbingSfrs.end();
        }
        if (exchangePacket(packet, piece + 3) == -1) {
            session().linkLost = true;
            return false;
        }
        return true;
    });
    if (!ok) return false;
    if (disturbsPc && !session().cpuRunning && deviceNameStartsWith(kZrDevicePrefix)) {
        return writePc(readPc());
    }
    return true;
}

bool writeData(uint8_t offset, const uint8_t* bytes, int n) {
    if (offset >= kSfrBase) return writeSfr(offset, bytes, n);
    const int below = std::min(n, kSfrBase - offset);
    if (!writeInternal(offset, bytes, below)) return false;
    return n == below || writeSfr(kSfrBase, bytes + below, n - below);
}

bool readSfrDirect(uint8_t address, uint8_t* out, int n) {
    for (int done = 0; done < n;) {
        const int piece = std::min(kMaxReadBytes, n - done);
        const uint8_t packet[] = {cmd::kReadSfr, static_cast<uint8_t>(address + done),
                                  static_cast<uint8_t>(piece)};
        if (exchangePacket(packet, sizeof packet) != 0) return false;
        std::memcpy(out + done, replyBuffer(), piece);
        done += piece;
    }
    return true;
}

bool writeSfrDirect(uint8_t address, const uint8_t* bytes, int n) {
    for (int done = 0; done < n;) {
        const int piece = std::min(kMaxSfrWriteBytes, n - done);
        uint8_t packet[64] = {cmd::kWriteSfr, static_cast<uint8_t>(address + done),
                              static_cast<uint8_t>(piece)};
        std::memcpy(packet + 3, bytes + done, piece);
        if (exchangePacket(packet, piece + 3) == -1) return false;
        done += piece;
    }
    return true;
}

void writeSfrByte(uint8_t address, uint8_t value) {
    const uint8_t packet[] = {cmd::kWriteSfr, address, 1, value};
    sendCommand(packet, sizeof packet);
}

bool readExternal(uint32_t address, uint8_t* out, int n) {
    int done = 0;
    int piece = firstPieceSize(n, kMaxReadBytes);
    while (done < n) {
        // A piece never crosses a 64 KB boundary: it is cut there and its
        // rest goes as a packet of its own.
        for (int left = piece; left > 0;) {
            const uint32_t at = address + done;
            const int toBoundary = 0x10000 - static_cast<int>(at & 0xFFFF);
            const int count = std::min(left, toBoundary);
            uint8_t packet[5] = {cmd::kReadExternal};
            putAddress24(packet + 1, at);
            packet[4] = static_cast<uint8_t>(count);
            if (exchangePacket(packet, sizeof packet) != 0) return false;
            std::memcpy(out + done, replyBuffer(), count);
            done += count;
            left -= count;
        }
        piece = kMaxReadBytes;
    }
    return true;
}

bool writeExternal(uint32_t address, const uint8_t* bytes, int n) {
    return forEachWritePiece(n, kMaxExternalWriteBytes, [&](int offset, int piece) {
        uint8_t packet[64] = {cmd::kWriteExternal};
        putAddress24(packet + 1, address + offset);
        packet[4] = static_cast<uint8_t>(piece);
        std::memcpy(packet + 5, bytes + offset, piece);
        return exchangePacket(packet, piece + 5) != -1;
    });
}

uint32_t readPc() {
    const uint8_t packet[] = {cmd::kReadPc};
    if (exchangePacket(packet, sizeof packet) != 0) return 0;
    const uint8_t* r = replyBuffer();
    uint32_t pc = r[1] * 256u + r[0];
    if (session().flatMode) pc += r[2] * 65536u;
    return pc;
}

bool writePc(uint32_t pc) {
    uint8_t packet[4] = {cmd::kWritePc};
    putAddress24(packet + 1, pc);
    return exchangePacket(packet, sizeof packet) != -1;
}

bool resetCpu() {
    const uint8_t packet[] = {cmd::kResetCpu};
    return exchangePacket(packet, sizeof packet) != -1;
}

namespace {
using hostaddr::kCodeTag;

CpuState exchangeRunState(uint8_t code) {
    const uint8_t packet[] = {code};
    CpuState result;
    result.ok = exchangePacket(packet, sizeof packet) == 0;
    if (result.ok) result.state = replyBuffer()[0];
    return result;
}

void sendWaitRunState(uint8_t code) {
    const uint8_t packet[] = {code};
    sendAndWait(packet, sizeof packet);
}
}  // namespace

CpuState stopCpu() {
    if (!session().cpuRunning) return CpuState{true, 0, 0};
    CpuState result = exchangeRunState(cmd::kStop);
    if (!result.ok) return result;
    const uint8_t* r = replyBuffer();
    result.pc = kCodeTag + r[3] * 65536u + r[2] * 256u + r[1];
    setPcCopies(result.pc);
    return result;
}

CpuState stepCpu(bool wait) {
    if (!wait) {
        sendWaitRunState(cmd::kStep);
        return CpuState{true, 0, 0};
    }
    CpuState result = exchangeRunState(cmd::kStep);
    if (!result.ok) return result;
    const uint8_t* r = replyBuffer();
    if (session().flatMode)
        result.pc = kCodeTag + r[3] * 65536u + r[2] * 256u + r[1];
    else
        result.pc = translateBankedPc(kCodeTag + r[2] * 256u + r[1]);
    return result;
}

CpuState runCpu(bool wait) {
    if (!wait) {
        sendWaitRunState(cmd::kRun);
        return CpuState{true, 0, 0};
    }
    return exchangeRunState(cmd::kRun);
}

uint8_t readStatus() {
    const CpuState status = exchangeRunState(cmd::kStatus);
    return status.ok ? status.state : 0;
}

bool guardCodeAccess(bool enter) {
    static uint8_t kept = 0;
    if (enter) {
        const uint8_t read[] = {cmd::kReadSfr, sfr::kCodeGuard, 1};
        if (exchangePacket(read, sizeof read) == -1) return false;
        kept = replyBuffer()[0];
    }
    const uint8_t packet[] = {cmd::kWriteSfr, sfr::kCodeGuard, 1, enter ? kCodeGuardOpen : kept};
    return exchangePacket(packet, sizeof packet) != -1;
}

void endFastWriteMode() {
    const uint8_t first[] = {cmd::kModeSwitch, 0x01, 0x00};
    const uint8_t second[] = {cmd::kModeSwitch, 0x02, 0x00};
    sendCommand(first, sizeof first);
    sendCommand(second, sizeof second);
}

void selectAutoIncrementMode() {
    const uint8_t packet[] = {cmd::kModeSwitch, 0x06,
                              static_cast<uint8_t>(ipCaps().autoIncrement ? 0 : 1)};
    sendCommand(packet, sizeof packet);
    platform::defaultClock().sleep(kAutoIncrementPauseMs);
}

void pause(uint32_t ms) {
    platform::defaultClock().sleep(ms);
}

}  // namespace telvora
