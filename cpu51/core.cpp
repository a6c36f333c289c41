/*
 * Holds the core's memories, register file and the bookkeeping that SFR stores and interrupt
 * sources need. Code and external data are 16 MB spaces split into 64 KB pages that are allocated
 * on first write; reads of a page that was never allocated return the fill value and allocate
 * nothing. Every SFR has a flag byte in hooked_ that records whether the core reacts to a store,
 * whether an interrupt source reads the SFR, and whether host read or write hooks are installed,
 * so a zero flag keeps a store to one plain write. Adding or clearing interrupt sources re-derives
 * the interrupt flags, and most control changes set attention_ bits that the run loop checks after
 * an instruction.
 */
#include "cpu51/core.h"

#include <algorithm>
#include <cstring>

#include "cpu51/tables.h"

namespace cpu51 {
namespace {

// SFRs whose stores the core itself must see.
constexpr uint8_t kCoreEffectSfrs[] = {sfr::PSW, sfr::ACC, sfr::IE, sfr::IP, sfr::ACON};
// SFRs the core writes without a store instruction naming them.
constexpr uint8_t kImplicitSfrs[] = {sfr::ACC,  sfr::PSW,  sfr::B,   sfr::SP,   sfr::DPL, sfr::DPH,
                                     sfr::DPL1, sfr::DPH1, sfr::DPX, sfr::DPX1, sfr::DPS};

// Used both by xdata() for never-allocated pages and by xdataPtr when it creates a page, so a read
// gives the same value before and after the page exists.
constexpr uint8_t kXdataFill = 0x00;

}  // namespace

Cpu::Cpu() {
    // SFR addresses run from 0x80 to 0xFF, so subtracting 0x80 indexes the 128-entry flag array.
    for (uint8_t a : kCoreEffectSfrs) hooked_[a - 0x80] |= kCoreEffect;
    // Page 0 of code always exists so that 16-bit fetches need no check.
    page0_ = codePtr(0);
    reset();
}

Cpu::~Cpu() = default;

void Cpu::reset() {
    sfr_.fill(0);
    sfr_[sfr::SP - 0x80] = 0x07;
    for (uint8_t port : {sfr::P0, sfr::P1, sfr::P2, sfr::P3}) sfr_[port - 0x80] = 0xFF;
    bankBase_ = 0;
    wide_ = false;
    pc_ = 0;
    inService_ = 0;
    holdOff_ = false;
    sampledLate_ = 0;
    // inService_ and holdOff_ have just been cleared, so the next instruction end must look for a
    // due interrupt again.
    attention_ |= kAttentionInterrupts;
    resumeValid_ = false;
}

// ---------------------------------------------------------------- memories

uint8_t* Cpu::codePtr(uint32_t address) {
    // Bits 23-16 pick the page and bits 15-0 the offset: 0x012345 goes to page 1, offset 0x2345. A
    // new page is filled with 0xFF so it reads the same as an unallocated one.
    Page& page = code_[(address >> 16) & 0xFF];
    if (!page) {
        page.reset(new uint8_t[kPageSize]);
        std::memset(page.get(), kErasedCode, kPageSize);
    }
    return page.get() + (address & 0xFFFF);
}

uint8_t* Cpu::xdataPtr(uint32_t address) {
    Page& page = xdata_[(address >> 16) & 0xFF];
    if (!page) {
        page.reset(new uint8_t[kPageSize]);
        std::memset(page.get(), kXdataFill, kPageSize);
    }
    return page.get() + (address & 0xFFFF);
}

void Cpu::setCode(uint32_t address, uint8_t value) {
    *codePtr(address) = value;
}

void Cpu::loadCode(uint32_t address, const uint8_t* data, size_t length) {
    // Addresses past 0xFFFFFF wrap to page 0 through the page mask: (0x1000000 >> 16) & 0xFF is 0.
    for (size_t i = 0; i < length; ++i) *codePtr(address + static_cast<uint32_t>(i)) = data[i];
}

void Cpu::readCode(uint32_t address, uint8_t* out, size_t length) const {
    // Goes through code(), so reading never allocates a page.
    for (size_t i = 0; i < length; ++i) out[i] = code(address + static_cast<uint32_t>(i));
}

uint8_t Cpu::xdata(uint32_t address) const {
    const Page& page = xdata_[(address >> 16) & 0xFF];
    return page ? page[address & 0xFFFF] : kXdataFill;
}

void Cpu::setXdata(uint32_t address, uint8_t value) {
    *xdataPtr(address) = value;
}

void Cpu::readXdata(uint32_t address, uint8_t* out, size_t length) const {
    for (size_t i = 0; i < length; ++i) out[i] = xdata(address + static_cast<uint32_t>(i));
}

void Cpu::loadXdata(uint32_t address, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) *xdataPtr(address + static_cast<uint32_t>(i)) = data[i];
}

void Cpu::clearMemories() {
    // Starts at page 1: page 0 is kept and erased in place because page0_ points into it and
    // fetches use it without a check.
    for (size_t i = 1; i < kPageCount; ++i) code_[i].reset();
    std::memset(page0_, kErasedCode, kPageSize);
    for (Page& p : xdata_) p.reset();
    // SFRs are left as they are; reset() handles those.
    iram_.fill(0);
}

size_t Cpu::allocatedBytes() const {
    size_t pages = 0;
    for (const Page& p : code_) pages += p ? 1 : 0;
    for (const Page& p : xdata_) pages += p ? 1 : 0;
    // Each allocated page counts in full, so one written byte costs 64 KB.
    return pages * kPageSize;
}

// ---------------------------------------------------------------- SFRs

void Cpu::afterSfrStore(uint8_t address) {
    uint8_t& psw = sfr_[sfr::PSW - 0x80];
    switch (address) {
        case sfr::PSW:
            // RS1:RS0 sit in bits 4-3, so the masked PSW is already the bank's offset in internal
            // RAM: bank 2 gives 0x10, and r(n) reads iram_[0x10 + n].
            bankBase_ = psw & kPswBank;
            [[fallthrough]];  // P always mirrors the accumulator; a store cannot change it
        case sfr::ACC:
            // P becomes the parity of A, replacing whatever the store wrote into bit 0.
            psw = static_cast<uint8_t>((psw & ~kPswP) | parity(sfr_[sfr::ACC - 0x80]));
            break;
        case sfr::ACON: {
            bool wide = (sfr_[sfr::ACON - 0x80] & kAconContiguous) != 0;
            if (wide != wide_) {
                wide_ = wide;
                // Leaving 24-bit mode drops the upper PC byte: 0x012345 becomes 0x2345.
                pc_ &= addressMask();
                attention_ |= kAttentionLeave;  // the run loop is specialised per mode
            }
            break;
        }
        default:
            break;
    }
}

void Cpu::sfrStoreEffects(uint8_t address, uint8_t flags) {
    // The address may come with or without bit 7, so it is forced into 0x80..0xFF before the
    // switch compares it.
    if (flags & kCoreEffect) afterSfrStore(address | 0x80);
    if (flags & kInterruptEffect) attention_ |= kAttentionInterrupts;
}

uint8_t Cpu::readSfr(uint8_t address) {
    unsigned i = address & 0x7F;
    // The hook gets the stored value and its return value is what the CPU reads; sfr_ itself stays
    // unchanged.
    if (hooked_[i] & kReadHooked) return readHooks_[i](*this, address | 0x80, sfr_[i]);
    return sfr_[i];
}

void Cpu::writeSfr(uint8_t address, uint8_t value) {
    unsigned i = address & 0x7F;
    // The old value is kept so afterCpuSfrStore can tell which bits the store raised.
    const uint8_t old = sfr_[i];
    sfr_[i] = value;
    if (uint8_t flags = hooked_[i])
        afterCpuSfrStore(static_cast<uint8_t>(address | 0x80), value, old, flags);
}

void Cpu::setSfrSampledLate(uint8_t address, uint8_t value) {
    // Read before setSfr so the raised bits are value & ~old: old 0x10, value 0x30 gives 0x20.
    const uint8_t old = sfr_[address & 0x7F];
    setSfr(address, value);
    if (hooked_[address & 0x7F] & kInterruptEffect)
        markSampledLate(static_cast<uint8_t>(address | 0x80), value & ~old);
}

// The sources whose request flag is among the raised bits of this SFR.
void Cpu::markSampledLate(uint8_t address, uint8_t raised) {
    if (raised == 0) return;
    // sampledLate_ has 32 bits, so sources past index 31 are never marked.
    for (size_t n = 0; n < sources_.size() && n < 32; ++n) {
        const SfrBit& request = sources_[n].declared.request;
        if ((request.address | 0x80) == address && (request.mask & raised)) sampledLate_ |= 1u << n;
    }
}

// address: 0x80..0xFF, value already stored over old, flags from hooked_ (not 0).
void Cpu::afterCpuSfrStore(uint8_t address, uint8_t value, uint8_t old, uint8_t flags) {
    if (flags & kCoreEffect) {
        afterSfrStore(address);
        // An instruction that writes IE or IP lets one more run first.
        if (address == sfr::IE || address == sfr::IP) holdOff_ = true;
    }
    if (flags & kInterruptEffect) {
        // The store is the instruction's last machine cycle.
        markSampledLate(address, value & ~old);
        attention_ |= kAttentionInterrupts;
    }
    // The write hook runs last, after parity, bank, mode and interrupt bookkeeping, so it sees a
    // consistent core.
    if (flags & kWriteHooked) writeHooks_[address & 0x7F](*this, address, value);
}

void Cpu::setSfrReadHook(uint8_t address, SfrReadHook hook) {
    unsigned i = address & 0x7F;
    readHooks_[i] = std::move(hook);
    // An empty hook clears the read flag, so passing nullptr uninstalls it.
    hooked_[i] = static_cast<uint8_t>(readHooks_[i] ? (hooked_[i] | kReadHooked)
                                                    : (hooked_[i] & ~kReadHooked));
}

void Cpu::setSfrWriteHook(uint8_t address, SfrWriteHook hook) {
    unsigned i = address & 0x7F;
    writeHooks_[i] = std::move(hook);
    hooked_[i] = static_cast<uint8_t>(writeHooks_[i] ? (hooked_[i] | kWriteHooked)
                                                     : (hooked_[i] & ~kWriteHooked));
}

void Cpu::clearSfrHooks() {
    for (unsigned i = 0; i < 128; ++i) {
        readHooks_[i] = nullptr;
        writeHooks_[i] = nullptr;
        // Only the hook bits are dropped; core and interrupt effects stay.
        hooked_[i] &= kCoreEffect | kInterruptEffect;
    }
}

uint32_t Cpu::dptr() const {
    unsigned s = dpIndex();
    // The DPS select bit picks one of two register sets; the result always includes DPX, whatever
    // the mode.
    return (uint32_t{sfr_[kDpxIndex[s]]} << 16) | (uint32_t{sfr_[kDphIndex[s]]} << 8) |
           sfr_[kDplIndex[s]];
}

// ---------------------------------------------------------------- interrupts

size_t Cpu::addInterruptSource(const InterruptSource& source) {
    // The returned value is the declaration index stored in Source::order; after the sort a
    // source's position in sources_ can differ. Declaring A (withinLevel 0) and then B
    // (withinLevel 1) puts B first, yet A returns 0.
    size_t order = sources_.size();
    sources_.push_back(Source{source, order});
    // A stable sort keeps declaration order among sources with equal withinLevel.
    std::stable_sort(sources_.begin(), sources_.end(), [](const Source& x, const Source& y) {
        return x.declared.withinLevel > y.declared.withinLevel;
    });
    markInterruptSfrs();
    return order;
}

void Cpu::clearInterruptSources() {
    sources_.clear();
    markInterruptSfrs();
}

// Stores to these SFRs raise the interrupt check; nothing else can make an
// interrupt due.
void Cpu::markInterruptSfrs() {
    // Every interrupt flag is cleared and then re-marked, so SFRs of removed sources stop
    // triggering checks.
    for (uint8_t& flags : hooked_) flags &= static_cast<uint8_t>(~kInterruptEffect);
    pollAlways_ = false;
    sampledLate_ = 0;  // source indices change
    auto mark = [this](uint8_t address) {
        hooked_[address & 0x7F] |= kInterruptEffect;
        // If a source reads an SFR the core also changes without a store instruction, hooks never
        // see those changes, so every instruction end has to poll.
        for (uint8_t implicit : kImplicitSfrs)
            if ((address | 0x80) == implicit) pollAlways_ = true;
    };
    mark(sfr::IE);
    mark(sfr::IP);
    for (const Source& s : sources_)
        for (const SfrBit* bit :
             {&s.declared.request, &s.declared.enable, &s.declared.priority, &s.declared.mode})
            if (bit->address != 0) mark(bit->address);
    // The set of sources changed, so whether an interrupt is due must be checked again.
    attention_ |= kAttentionInterrupts;
}

int Cpu::interruptLevel() const {
    // Bit 1 is tested first: with both levels in service, the high one is reported.
    if (inService_ & 2) return 2;
    return (inService_ & 1) ? 1 : 0;
}

void Cpu::requestStop() {
    // kAttentionLeave makes the run loop notice the stop after the current instruction.
    stopReason_ = StopReason::requested;
    attention_ |= kAttentionLeave;
}

void Cpu::setStopAddresses(std::vector<uint32_t> addresses) {
    stopAddresses_ = std::move(addresses);
    attention_ |= kAttentionLeave;  // the run loop re-dispatches with the new checks
}

void Cpu::setStopOnEndlessLoop(bool on) {
    stopOnEndlessLoop_ = on;
    attention_ |= kAttentionLeave;
}

void Cpu::setObserver(ExecutionObserver* observer) {
    observer_ = observer;
    // The run loop is specialised on whether an observer is present, so it must re-dispatch.
    attention_ |= kAttentionLeave;
}

}  // namespace cpu51
