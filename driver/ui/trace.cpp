#include "driver/ui/trace.h"

#include <algorithm>
#include <array>
#include <vector>

#include "driver/flash/code_banking.h"
#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/history.h"
#include "driver/session/memory.h"
#include "driver/session/registers.h"
#include "driver/session/runcontrol.h"
#include "driver/session/state.h"
#include "driver/ui/instruction_set.h"
#include "driver/ui/messages.h"

namespace telvora {

namespace {

// ---- probe commands -------------------------------------------------------------
constexpr uint32_t kTraceCommandLength = 7;
constexpr uint8_t kTraceModeFlat = 0x41;
constexpr uint8_t kTraceModeNormal = 0x01;
constexpr uint32_t kStatusReplyLength = 3;
constexpr uint32_t kReadPacket = 64;

// ---- reconstruction -----------------------------------------------------------------
constexpr uint32_t kEntryMode24 = 0x800000;
constexpr uint32_t kEntryAddress24 = 0x7FFFFF;
constexpr uint32_t kVectorAreaEnd = 0x100;
constexpr uint8_t kJumpIndirect = 0x73;    // JMP @A+DPTR
constexpr uint8_t kAddressModeSfr = 0x9D;  // ACON: switches the address mode
constexpr uint8_t kModeSwitchOpcodes[] = {0x42, 0x43, 0x52, 0x53, 0x62, 0x63, 0x75, 0xE5};
// A walk longer than this between two entries means the data is corrupt.
constexpr uint32_t kWalkLimit = 0x10000;

std::array<uint8_t, kTraceBufferSize> gBuffer;
uint32_t gStartAddress = 0;

// Code banking: the unit records the CPU's 16-bit addresses. Which bank the
// window 0x8000-0xFFFF showed is followed from the one selected when the run
// began through every write to the bank register the rebuild walks over. A
// write whose value the code does not give leaves the bank unknown, and the
// rebuild stops at the next window address rather than guess.
constexpr uint32_t kWindowBase = 0x8000;
constexpr uint32_t kWindowEnd = 0x10000;
constexpr uint8_t kSpaceUnknown = 0xFF;
uint8_t gStartSpace = 0;  // 0: no banking
uint8_t gSpace = 0;

bool inWindow(uint32_t address) {
    return gSpace != 0 && address >= kWindowBase && address < kWindowEnd;
}

// The code address (bank in bits 16-23) of a walked or recorded address.
uint32_t codeAddress(uint32_t address) {
    return inWindow(address) ? uint32_t{gSpace} << 16 | address : address;
}

// A PC as run control reports it, in the same form.
uint32_t comparablePc(uint32_t pc) {
    if (gSpace == 0 || (pc & 0xFFFF) >= kWindowBase) return pc;
    return pc & 0xFFFF;
}

// nullptr when the address holds code the rebuild can read, else the note.
const char* notCode(uint32_t address) {
    if (!inWindow(address)) return address < codeSize() ? nullptr : MSG_TRACE_INCORRECT;
    if (gSpace == kSpaceUnknown) return MSG_TRACE_BANK_UNKNOWN;
    return codeImageHolds(codeAddress(address)) ? nullptr : MSG_TRACE_INCORRECT;
}

void addHistory(uint32_t address) {
    addHistoryEntry(codeAddress(address));
}

bool traceCommand(uint8_t sub, uint8_t mode, uint8_t sizeCode, uint8_t* reply = nullptr,
                  uint32_t* received = nullptr) {
    const uint8_t packet[kTraceCommandLength] = {
        cmd::kTrace, sub, mode, sizeCode, static_cast<uint8_t>(mode ? 1 : 0), 0, 0};
    uint8_t ignored[kStatusReplyLength];
    return exchange(packet, sizeof packet, reply ? reply : ignored, kStatusReplyLength, received) ==
           EXCHANGE_OK;
}

void stopTrace() {
    (void)traceCommand(1, 0, 0);
}

// A link failure leaves the rest of the buffer at its 0xFF fill.
void readTraceData(uint32_t length) {
    uint8_t reply[REPLY_BUFFER_SIZE];
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min(kReadPacket, length - done);
        const uint8_t packet[] = {cmd::kTraceRead, static_cast<uint8_t>(n),
                                  static_cast<uint8_t>(done == 0 ? 1 : 0)};
        uint32_t received = 0;
        if (exchange(packet, sizeof packet, reply, sizeof reply, &received) != EXCHANGE_OK) return;
        std::copy_n(reply, std::min(received, n), gBuffer.begin() + done);
        done += n;
    }
}

struct Instruction {
    uint8_t op = 0xFF;
    uint8_t bytes[3] = {0xFF, 0xFF, 0xFF};
    InstructionClass cls = InstructionClass::sequential;
};

// Opcodes come from the code image, never from the target.
Instruction instructionAt(uint32_t address) {
    uint8_t raw[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    copyFromCodeImage(codeAddress(address), raw, sizeof raw);
    Instruction i;
    i.op = raw[0];
    std::copy_n(raw + 1, 3, i.bytes);
    i.cls = instructionClass(i.op);
    return i;
}

uint32_t nextAddress(uint32_t address, const Instruction& i, bool mode24) {
    if (i.cls == InstructionClass::jump || i.cls == InstructionClass::call)
        return jumpTarget(address, i.op, i.bytes, mode24);
    return (address + instructionLength(i.op, mode24)) & (mode24 ? 0xFFFFFF : 0xFFFF);
}

bool isVectorEntry(uint32_t address) {
    const uint32_t low = address & 0x0F;
    return address < kVectorAreaEnd && (low == 0x03 || low == 0x0B);
}

// After an instruction the walk passed: the bank it selects, if any.
void followBankSwitch(const Instruction& i) {
    const int sfr = directDestination(i.op, i.bytes);
    if (gSpace == 0 || sfr < 0 || !selectsCodeBank(static_cast<uint8_t>(sfr))) return;
    gSpace = i.op == kMovDirectImmediate
                 ? windowSpaceAfterWrite(static_cast<uint8_t>(sfr), i.bytes[1])
                 : kSpaceUnknown;
}

// Whether the line from `from` gets to `to` by itself: falling or jumping
// onto it, or ending in a conditional branch that goes there either way.
// Returns and computed jumps say nothing. The line reads its code from the
// banks it selects, as the walk will; the bank the walk starts from stays.
bool reachesByItself(uint32_t from, uint32_t to, bool mode24) {
    const uint8_t space = gSpace;
    bool reaches = false;
    uint32_t a = from;
    for (uint32_t steps = 0; steps < kWalkLimit; ++steps) {
        const Instruction i = instructionAt(a);
        const uint8_t length = instructionLength(i.op, mode24);
        const uint32_t mask = mode24 ? 0xFFFFFF : 0xFFFF;
        if (i.cls == InstructionClass::branch && i.op != kJumpIndirect) {
            const uint32_t fallThrough = (a + length) & mask;
            const auto offset = static_cast<int8_t>(i.bytes[length - 2]);
            reaches =
                to == fallThrough || to == ((fallThrough + static_cast<uint32_t>(offset)) & mask);
            break;
        }
        if (continuationUnknown(i.cls)) break;
        followBankSwitch(i);
        a = nextAddress(a, i, mode24);
        if (a == to) {
            reaches = true;
            break;
        }
        if (notCode(a)) break;
    }
    gSpace = space;
    return reaches;
}

// An entry at a vector address is an interrupt's, unless the line before it
// leads there by itself: code may well sit at 0x0023 or 0x00A3.
bool interruptEntered(uint32_t lineStart, uint32_t entry, bool mode24) {
    return isVectorEntry(entry) && !reachesByItself(lineStart, entry, mode24);
}

bool isModeSwitch(const Instruction& i) {
    return std::find(std::begin(kModeSwitchOpcodes), std::end(kModeSwitchOpcodes), i.op) !=
               std::end(kModeSwitchOpcodes) &&
           i.bytes[0] == kAddressModeSfr;
}

struct Entry {
    uint32_t address = 0;
    bool mode24 = false;
};

// Entries from the end of the received data towards its start, oldest
// first; the first one at or above codeSize ends the taking.
class EntryReader {
  public:
    EntryReader(const uint8_t* data, size_t length, bool mode24)
        : data_(data), pos_(length), mode24_(mode24), width_(mode24 ? 3 : 2) {}

    bool take(Entry& e) {
        if (done_ || pos_ < width_) return false;
        pos_ -= width_;
        uint32_t v = 0;
        for (size_t k = 0; k < width_; ++k) v = v << 8 | data_[pos_ + k];
        e.mode24 = mode24_ && (v & kEntryMode24) != 0;
        e.address = mode24_ ? v & kEntryAddress24 : v;
        // A window address is checked by the walk, once its bank is known.
        if ((mode24_ || !inWindow(e.address)) && e.address >= codeSize()) {
            outputText(MSG_TRACE_INCORRECT);
            done_ = true;
            return false;
        }
        return true;
    }

  private:
    const uint8_t* data_;
    size_t pos_;
    bool mode24_;
    size_t width_;
    bool done_ = false;
};

// From e, the entry where a straight line began, to d, the next entry: adds
// every instruction on the way. d itself is left to the walk that starts at
// it, so it is counted once. A jump or call reaches d; falling through onto
// d ends the walk only when d is where an interrupt cut the line (the entry
// after d, if any, is an interrupt's; asked once the walk is at d, in the
// bank it shows there) or where the unit recorded a switch of the address
// mode: otherwise the line ran on through d to the instruction that recorded
// it (a loop's head). The mode changes at the instruction that switches it:
// what follows runs in d's mode. False when the walk leaves the code.
bool walk(uint32_t e, uint32_t d, bool mode24, const Entry* afterD, bool dMode24) {
    uint32_t a = e;
    for (uint32_t steps = 0; steps < kWalkLimit; ++steps) {
        if (const char* note = notCode(a)) {
            outputText(note);
            return false;
        }
        const Instruction i = instructionAt(a);
        addHistory(a);
        followBankSwitch(i);
        if (continuationUnknown(i.cls)) return true;
        const uint32_t next = nextAddress(a, i, mode24);
        const bool switchesMode = isModeSwitch(i);
        if (next == d && (i.cls != InstructionClass::sequential || switchesMode ||
                          (afterD && interruptEntered(d, afterD->address, dMode24))))
            return true;
        if (switchesMode) mode24 = dMode24;
        a = next;
    }
    outputText(MSG_TRACE_INCORRECT);
    return false;
}

// After the last entry the CPU ran a straight line up to where it stands:
// those instructions are added when the line reaches the PC, else only the
// entry's own.
void finishAt(uint32_t last, bool mode24, uint32_t pc) {
    if (const char* note = notCode(last)) return outputText(note);
    pc = comparablePc(pc);
    if (codeAddress(last) == pc) return;
    const uint8_t space = gSpace;
    std::vector<uint32_t> line;
    uint32_t a = last;
    for (uint32_t steps = 0; steps < kWalkLimit; ++steps) {
        const Instruction i = instructionAt(a);
        if (i.cls != InstructionClass::sequential) break;
        line.push_back(codeAddress(a));
        followBankSwitch(i);
        a = nextAddress(a, i, mode24);
        if (notCode(a)) break;
        if (codeAddress(a) == pc) {
            for (uint32_t address : line) addHistoryEntry(address);
            return;
        }
    }
    gSpace = space;
    addHistory(last);
}

}  // namespace

uint32_t traceReadLength(uint8_t flags, uint16_t count, uint8_t sizeCode, uint32_t ipBufferSize,
                         bool mode24) {
    const uint32_t width = mode24 ? 3 : 2;
    uint32_t length = uint32_t{count} + 1;
    if (flags & trace_status::kWrapped) {
        uint32_t size = ipBufferSize;
        for (const TraceSize& s : kTraceSizes)
            if (s.code == sizeCode) size = std::min(s.bytes, ipBufferSize);
        // 24-bit entries: the largest multiple of 3 (128 -> 126 ... 8192 -> 8190).
        if (mode24) size = size / 3 * 3;
        length = size + 1;
    }
    // Cut to the driver's buffer on an entry boundary (the status byte leads).
    if (length > kTraceBufferSize) length = kTraceBufferSize - (kTraceBufferSize - 1) % width;
    return length;
}

void armTrace() {
    gStartAddress = readPc() & 0xFFFFFF;
    gStartSpace = session().flatMode ? 0 : currentWindowSpace();
    const uint8_t mode = session().flatMode ? kTraceModeFlat : kTraceModeNormal;
    (void)traceCommand(1, mode, settings().traceSize);
}

void collectTrace(bool afterStep) {
    gBuffer.fill(0xFF);
    uint8_t status[kStatusReplyLength] = {0, 0, 0};
    uint32_t received = 0;
    if (!traceCommand(0, 0, 0, status, &received) || received < kStatusReplyLength) return;
    const uint8_t flags = status[0];
    const uint16_t count = static_cast<uint16_t>(status[1] | status[2] << 8);
    if (!(flags & trace_status::kHasData)) return;
    if (flags & trace_status::kAreaUsed) {
        outputText(MSG_TRACE_AREA_USED);
        stopTrace();
        return;
    }
    if (count != 0 || (flags & (trace_status::kWrapped | trace_status::kReadAnyway))) {
        const bool mode24 = session().flatMode;
        const uint32_t length =
            traceReadLength(flags, count, settings().traceSize, ipCaps().traceBufferSize, mode24);
        readTraceData(length);
        if (afterStep)
            reconstructStep(gBuffer.data(), length, mode24, gStartAddress);
        else
            reconstructRun(gBuffer.data(), length, mode24, pcCopy() & 0xFFFFFF);
    }
    stopTrace();
}

void reconstructRun(const uint8_t* data, size_t length, bool mode24, uint32_t pc) {
    gSpace = mode24 ? 0 : gStartSpace;
    EntryReader reader(data, length, mode24);
    Entry e, d, after;
    if (!reader.take(e)) return;
    if (!reader.take(d)) return finishAt(e.address, e.mode24, pc);
    bool haveAfter = reader.take(after);
    for (;;) {
        const bool walkMode = isModeSwitch(instructionAt(e.address)) ? d.mode24 : e.mode24;
        if (interruptEntered(e.address, d.address, walkMode)) {
            // The line was cut by the interrupt right after e.
            if (const char* note = notCode(e.address)) return outputText(note);
            addHistory(e.address);
        } else if (!walk(e.address, d.address, e.mode24, haveAfter ? &after : nullptr, d.mode24)) {
            return;
        }
        if (!haveAfter) return finishAt(d.address, d.mode24, pc);
        e = d;
        d = after;
        haveAfter = reader.take(after);
    }
}

void reconstructStep(const uint8_t* data, size_t length, bool mode24, uint32_t start) {
    gSpace = mode24 ? 0 : gStartSpace;
    EntryReader reader(data, length, mode24);
    Entry e;
    const bool taken = reader.take(e);
    // The first entry is the instruction that ran, even when it sits on a
    // vector (the jump there); another vector entry means an interrupt came first.
    const bool ran = taken && (e.address == start || !isVectorEntry(e.address));
    if (continuationUnknown(instructionAt(start).cls)) {
        if (!taken || ran) addHistory(start);
    } else if (ran) {
        if (const char* note = notCode(e.address)) return outputText(note);
        addHistory(e.address);
    }
}

void installTraceHooks() {
    RunTraceHooks& hooks = runTraceHooks();
    hooks.prepareStep = armTrace;
    hooks.prepareRun = armTrace;
    hooks.readStep = [] { collectTrace(true); };
    hooks.readRun = [] { collectTrace(false); };
}

void resetTraceState() {
    gStartAddress = 0;
    gStartSpace = 0;
    runTraceHooks() = RunTraceHooks{};
}

}  // namespace telvora
