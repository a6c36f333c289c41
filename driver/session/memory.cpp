#include "driver/session/memory.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"

namespace telvora {

namespace {

// ---- tags and limits ---------------------------------------------------------
constexpr uint8_t kTagCodeForced = AG_TAG_CODE_FF;
constexpr uint8_t kTagExternal = AG_TAG_XDATA;
constexpr uint8_t kTagPagedExternal = AG_TAG_PDATA;
constexpr uint8_t kTagData = AG_TAG_DATA;
constexpr uint8_t kTagIndirect = AG_TAG_IDATA;

constexpr uint32_t kReadPiece = 256;
constexpr uint32_t kWritePiece = 64;
constexpr uint32_t kDataSpaceSize = 0x100;
constexpr uint32_t kRegisterAreaEnd = 0x20;  // R0..R7 of all four banks
constexpr uint8_t kFirstUnreadableBank = 0xA0;
constexpr uint8_t kFirstBankedSpace = 0x80;
constexpr uint8_t kLastBankedSpace = 0x9F;
constexpr uint32_t kBankedAddressBit = 0x800000;
constexpr uint32_t kPageSize = 0x10000;
constexpr int kBufferingMinimum = 4224;
constexpr int kUploadRunLimit = 4096;
constexpr uint8_t kUnheldCode = 0xFF;

constexpr char kReadDenied[] = "0x%06X There is no permission to read this area.\n";
constexpr char kWriteDenied[] = "0x%06X There is no permission to write this area.\n";
constexpr char kBufferingLabel[] = "CODE memory buffering. Please wait...";
constexpr char kUploadLabel[] = "Code memory upload. Please wait...";
constexpr char kDownloadLabel[] = "Code memory download. Please wait...";

// ---- state ---------------------------------------------------------------------
struct CodePage {
    std::array<uint8_t, kPageSize> bytes;
    std::array<bool, kPageSize> held;
    uint32_t highWater = 0;
};

struct MemoryState {
    std::array<std::unique_ptr<MemoryMap>, kMapCount> maps;
    bool mapsCreated = false;
    std::array<std::unique_ptr<CodePage>, 256> code;
    uint32_t codeEnd = 0;
    std::vector<RecordedWrite> writes;
    bool refreshMode = false;
    CodeBankingHooks banking;
};

MemoryState& state() {
    static MemoryState instance;
    return instance;
}

// ---- maps ------------------------------------------------------------------------
MemoryMap* makeMap(int index, uint16_t access, int from, int to) {
    auto& slot = state().maps[index];
    if (!slot) {
        slot = std::make_unique<MemoryMap>();
        std::memset(slot->values, 0, sizeof slot->values);
        std::memset(slot->attributes, 0, sizeof slot->attributes);
        for (int i = from; i < to; ++i) slot->attributes[i] = access;
    }
    return slot.get();
}

int mapIndexOf(uint32_t address) {
    const uint8_t tag = tagOf(address);
    const uint8_t bank = bankOf(address);
    if (tag == kTagExternal || tag == kTagPagedExternal) return kExternalMapBase + bank;
    if (tag == kTagData) return (address & 0xFF) >= kSfrBase ? kSfrMapIndex : kInternalMapIndex;
    if (tag == kTagIndirect) return kInternalMapIndex;
    return bank;
}

int mapOffsetOf(uint32_t address) {
    const uint8_t tag = tagOf(address);
    if (tag == kTagPagedExternal || tag == kTagData || tag == kTagIndirect)
        return static_cast<int>(address & 0xFF);
    return static_cast<int>(address & 0xFFFF);
}

// External maps of banks above 0 come into being when an access meets them.
void ensureExternalMaps(uint32_t address) {
    const uint8_t tag = tagOf(address);
    if (!state().mapsCreated || (tag != kTagExternal && tag != kTagPagedExternal)) return;
    for (int bank = 1; bank <= bankOf(address); ++bank)
        makeMap(kExternalMapBase + bank, kAccessData, 0, kMapEntries);
}

// The address of the i-th byte of a range, staying inside the range's space.
uint32_t stepAddress(uint32_t address, uint32_t i) {
    return (address & 0xFF000000) | ((address + i) & 0xFFFFFF);
}

void markRange(uint32_t address, uint32_t n, const uint8_t* values) {
    for (uint32_t i = 0; i < n; ++i) {
        const MapSlot slot = mapSlot(stepAddress(address, i));
        if (!slot.map) continue;
        if (values) {
            slot.map->values[slot.offset] = values[i];
            slot.map->attributes[slot.offset] |= AG_ATTR_VALID;
        } else {
            slot.map->attributes[slot.offset] &= static_cast<uint16_t>(~AG_ATTR_VALID);
        }
    }
}

// ---- code image ----------------------------------------------------------------------
CodePage* codePage(uint8_t bank, bool create) {
    auto& page = state().code[bank];
    if (!page && create) {
        page = std::make_unique<CodePage>();
        page->bytes.fill(kUnheldCode);
        page->held.fill(false);
    }
    return page.get();
}

bool isBankedSpace(uint8_t bank) {
    return bank >= kFirstBankedSpace && bank <= kLastBankedSpace;
}

// ---- progress ----------------------------------------------------------------------
Progress progressBar() {
    return [](int percent) { progressSet(percent); };
}

// ---- reads -------------------------------------------------------------------------
bool externalRead(uint32_t address, uint8_t* out, uint32_t n) {
    const uint8_t tag = tagOf(address);
    const bool cacheable = tag == kTagPagedExternal ||
                           (settings().downloadFlags & option_bit::kCacheExternalData) != 0;
    ensureExternalMaps(address);
    if (cacheable) {
        bool allHeld = true;
        for (uint32_t i = 0; i < n && allHeld; ++i) {
            const MapSlot slot = mapSlot(stepAddress(address, i));
            allHeld = slot.map && (slot.map->attributes[slot.offset] & AG_ATTR_VALID);
        }
        if (allHeld) {
            for (uint32_t i = 0; i < n; ++i) {
                const MapSlot slot = mapSlot(stepAddress(address, i));
                out[i] = slot.map->values[slot.offset];
            }
            return true;
        }
    }
    const uint32_t wire = tag == kTagPagedExternal ? address & 0xFF : address & 0xFFFFFF;
    if (!readExternal(wire, out, static_cast<int>(n))) return false;
    markRange(address, n, out);
    return true;
}

// Reads [a, a+n) of code from the target into the image; banked addresses
// go through the banking switch.
void fetchCodeIntoImage(uint32_t address, int n) {
    std::vector<uint8_t> bytes(n);
    auto& banking = state().banking;
    if ((address & kBankedAddressBit) && banking.readBanked)
        banking.readBanked(address, progressBar(), bytes.data(), n);
    else if (!readCode(bytes.data(), address, n, progressBar(), false))
        return;
    storeCodeImage(address, bytes.data(), n);
}

// Fills the bytes of [a, a+n) that the image lacks (all of them when forced),
// at least kBufferingMinimum bytes at a time, never past a page end.
void bufferCode(uint32_t address, uint32_t n, bool forced) {
    uint32_t at = address & 0xFFFFFF;
    const uint32_t end = at + n;
    bool barShown = false;
    while (at < end) {
        const CodePage* page = codePage(bankOf(at), false);
        const uint32_t pageEnd = (at & 0xFF0000) + kPageSize;
        uint32_t first = at;
        if (!forced && page) {
            while (first < end && first < pageEnd && page->held[first & 0xFFFF]) ++first;
        }
        if (first >= end) break;
        if (first >= pageEnd) {
            at = pageEnd;
            continue;
        }
        uint32_t length =
            std::min<uint32_t>(pageEnd - first, std::max<uint32_t>(kBufferingMinimum, end - first));
        // The large minimum must not carry a read past the -G limit.
        if (const auto limit = static_cast<uint32_t>(settings().codeLimit); limit && first <= limit)
            length = std::min(length, limit + 1 - first);
        if (!barShown) {
            progressStart(kBufferingLabel);
            barShown = true;
        }
        fetchCodeIntoImage(first, static_cast<int>(length));
        if (session().linkLost) break;
        at = first + length;
    }
    if (barShown) progressEnd();
}

bool rangesMeet(uint32_t a, uint32_t n, uint32_t start, uint32_t endInclusive) {
    return a <= endInclusive && a + n > start;
}

// Clips [a, a+n) to the -G limit; false (with the message) when nothing is left.
bool clipToCodeLimit(uint32_t address, uint32_t& n, const char* message) {
    const uint32_t limit = static_cast<uint32_t>(settings().codeLimit);
    const uint32_t a = address & 0xFFFFFF;
    if (limit == 0 || ((a + n) & 0xFFFFFF) <= limit) return true;
    if (a > limit) {
        outputFormat(message, a);
        return false;
    }
    n = limit - a + 1;
    return true;
}

bool codeRead(uint32_t address, uint8_t* out, uint32_t n) {
    const Settings& s = settings();
    // The limit guards the target, so a refresh honours it as well.
    if (!clipToCodeLimit(address, n, kReadDenied)) return true;
    const uint32_t a = address & 0xFFFFFF;
    if (state().refreshMode) {
        bufferCode(a, n, true);
    } else {
        const bool loaded = session().codeLoaded && s.cacheCode;
        if (loaded) bufferCode(a, n, false);
        if (loaded && s.excludeOn &&
            rangesMeet(a, n, static_cast<uint32_t>(s.excludeStart),
                       static_cast<uint32_t>(s.excludeEnd))) {
            const uint32_t from = std::max(a, static_cast<uint32_t>(s.excludeStart));
            const uint32_t to = std::min(a + n - 1, static_cast<uint32_t>(s.excludeEnd));
            std::vector<uint8_t> bytes(to - from + 1);
            if (readCode(bytes.data(), from, static_cast<int>(bytes.size()), nullptr, false))
                storeCodeImage(from, bytes.data(), static_cast<int>(bytes.size()));
        }
    }
    copyFromCodeImage(a, out, static_cast<int>(n));
    return !session().linkLost;
}

bool readPiece(uint32_t address, uint8_t* out, uint32_t n) {
    const uint8_t tag = tagOf(address);
    switch (tag) {
        case kTagExternal: {
            // Issued twice with the same arguments; the second answer is kept.
            if (!externalRead(address, out, n)) return false;
            return externalRead(address, out, n);
        }
        case kTagPagedExternal:
            return externalRead(address, out, n);
        case kTagData:
            return readData(static_cast<uint8_t>(address), out, static_cast<int>(n));
        case kTagIndirect:
            return readInternal(static_cast<uint8_t>(address), out, static_cast<int>(n));
        default:
            if (bankOf(address) >= kFirstUnreadableBank) return true;
            return codeRead(address, out, n);
    }
}

// Data-space pieces never run past offset 0x100.
uint32_t pieceLength(uint32_t address, uint32_t left, uint32_t maxPiece) {
    uint32_t n = std::min(left, maxPiece);
    const uint8_t tag = tagOf(address);
    if (tag == kTagData || tag == kTagIndirect) n = std::min(n, kDataSpaceSize - (address & 0xFF));
    return n;
}

bool isCodeSpaceTag(uint8_t tag) {
    return tag != kTagExternal && tag != kTagPagedExternal && tag != kTagData &&
           tag != kTagIndirect;
}

// A long code request is buffered whole before it is served in pieces, so
// that it costs one stream per page rather than one per buffering minimum.
void prefetchCode(uint32_t address, uint32_t count) {
    if (!isCodeSpaceTag(tagOf(address)) || bankOf(address) >= kFirstUnreadableBank) return;
    if (state().refreshMode || !session().codeLoaded || !settings().cacheCode) return;
    const uint32_t a = address & 0xFFFFFF;
    const auto limit = static_cast<uint32_t>(settings().codeLimit);
    if (limit && a > limit) return;
    if (limit) count = std::min(count, limit + 1 - a);
    if (count > kReadPiece) bufferCode(a, count, false);
}

uint32_t memRead(uint8_t* buffer, AgdiAddress* record, uint32_t count) {
    const uint32_t address = record->address;
    prefetchCode(address, count);
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = stepAddress(address, done);
        const uint32_t n = pieceLength(at, count - done, kReadPiece);
        if (n == 0) break;
        if (!readPiece(at, buffer + done, n)) {
            record->result = at;
            return AG_READ_FAILED;
        }
        done += n;
    }
    record->result = 0;
    return AG_OK;
}

// ---- writes ----------------------------------------------------------------------
// Widens [a, a+n) to whole bus words, taking the added bytes from the image.
void writeCodeToTarget(uint32_t a, uint32_t n) {
    const uint32_t width = static_cast<uint32_t>(busWidth());
    const uint32_t start = a - a % width;
    const uint32_t end = (a + n + width - 1) / width * width;
    std::vector<uint8_t> bytes(end - start);
    copyFromCodeImage(start, bytes.data(), static_cast<int>(bytes.size()));
    writeCodeStream(bytes.data(), start, static_cast<int>(bytes.size()));
}

bool codeWrite(uint32_t address, const uint8_t* bytes, uint32_t n) {
    const uint32_t a = address & 0xFFFFFF;
    state().writes.push_back({a, n, a + n});
    storeCodeImage(a, bytes, static_cast<int>(n));
    if (!session().codeLoaded) {
        session().downloadPending = true;
        return true;
    }
    if (!clipToCodeLimit(a, n, kWriteDenied)) return true;
    if (!guardCodeAccess(true)) return false;
    writeCodeToTarget(a, n);
    (void)readStatus();
    return guardCodeAccess(false) && !session().linkLost;
}

bool writePiece(uint32_t address, const uint8_t* bytes, uint32_t n) {
    const uint8_t tag = tagOf(address);
    const uint8_t offset = static_cast<uint8_t>(address);
    if ((tag == kTagData || tag == kTagIndirect) && offset < kRegisterAreaEnd) markRegistersStale();
    if (tag == kTagData && writesRegisterSfr(offset, n)) markRegistersStale();
    switch (tag) {
        case kTagExternal:
            return writeExternal(address & 0xFFFFFF, bytes, static_cast<int>(n));
        case kTagPagedExternal:
            return writeExternal(address & 0xFF, bytes, static_cast<int>(n));
        case kTagData:
            return writeData(offset, bytes, static_cast<int>(n));
        case kTagIndirect:
            return writeInternal(offset, bytes, static_cast<int>(n));
        default:
            return codeWrite(address, bytes, n);
    }
}

uint32_t memWrite(const uint8_t* buffer, AgdiAddress* record, uint32_t count) {
    const uint32_t address = record->address;
    bool ok = true;
    uint32_t failedAt = 0;
    for (uint32_t done = 0; done < count && ok;) {
        const uint32_t at = stepAddress(address, done);
        const uint32_t n = pieceLength(at, count - done, kWritePiece);
        if (n == 0) break;
        ok = writePiece(at, buffer + done, n);
        if (!ok) failedAt = at;
        done += n;
    }
    markRange(address, count, ok ? buffer : nullptr);
    record->result = ok ? 0 : failedAt;
    return ok ? AG_OK : AG_WRITE_FAILED;
}

// ---- start-time transfer -----------------------------------------------------------
void uploadRange(uint32_t from, uint32_t to) {
    if (to > from) writeCode(from, static_cast<int>(to - from), progressBar());
}

void uploadAroundFlashSpaces() {
    const Settings& s = settings();
    std::array<std::pair<uint32_t, uint32_t>, 3> spaces;
    for (int i = 0; i < 3; ++i)
        spaces[i] = {static_cast<uint32_t>(s.flashSpace[i][0]),
                     static_cast<uint32_t>(s.flashSpace[i][0] + s.flashSpace[i][1])};
    std::sort(spaces.begin(), spaces.end());
    const uint32_t size = codeSize();
    uint32_t at = 0;
    for (const auto& [start, end] : spaces) {
        if (end == start) continue;
        uploadRange(at, std::min(start, size));
        at = std::max(at, end);
    }
    uploadRange(at, size);
}

void uploadJoinedRuns(const std::vector<RecordedWrite>& sorted) {
    for (size_t i = 0; i < sorted.size();) {
        const uint32_t start = sorted[i].start;
        uint32_t end = sorted[i].end;
        size_t next = i + 1;
        while (next < sorted.size() && sorted[next].end - start <= kUploadRunLimit) {
            end = std::max(end, sorted[next].end);
            ++next;
        }
        if (end <= start) return;
        uploadRange(start, end);
        if (session().linkLost) return;
        i = next;
    }
}

void uploadWholeSpan(const std::vector<RecordedWrite>& sorted) {
    if (sorted.empty()) return;
    uint32_t end = 0;
    for (const RecordedWrite& w : sorted) end = std::max(end, w.end);
    uploadRange(sorted.front().start, end);
}

void downloadCodeImage() {
    const uint32_t size = codeSize();
    const int block = readBlockSize();
    std::vector<uint8_t> bytes(block);
    for (uint32_t at = 0; at < size && !session().linkLost;) {
        const int n = static_cast<int>(std::min<uint32_t>(block, size - at));
        if (!readCode(bytes.data(), at, n, nullptr, false)) break;
        storeCodeImage(at, bytes.data(), n);
        at += n;
        progressSet(static_cast<int32_t>(uint64_t{at} * 100 / size));
    }
}

}  // namespace

// ---- maps ----------------------------------------------------------------------------
void createMemoryMaps() {
    auto& s = state();
    s.mapsCreated = true;
    makeMap(kSfrMapIndex, kAccessData, 0x00, 0x100);
    makeMap(kInternalMapIndex, kAccessData, 0x80, 0x100);
    makeMap(kExternalMapBase, kAccessData, 0, kMapEntries);
    makeMap(0, kAccessCode, 0, kMapEntries);
}

void freeMemoryMaps() {
    for (auto& map : state().maps) map.reset();
    state().mapsCreated = false;
}

bool memoryMapsCreated() {
    return state().mapsCreated;
}

MapSlot mapSlot(uint32_t address) {
    return MapSlot{state().maps[mapIndexOf(address)].get(), mapOffsetOf(address)};
}

uint16_t* codeAttributePointer(uint32_t address) {
    if (!state().mapsCreated) return nullptr;
    for (int bank = 0; bank <= bankOf(address); ++bank) makeMap(bank, kAccessCode, 0, kMapEntries);
    return &state().maps[bankOf(address)]->attributes[address & 0xFFFF];
}

// ---- code image --------------------------------------------------------------------
void storeCodeImage(uint32_t address, const uint8_t* bytes, int n) {
    for (int i = 0; i < n;) {
        const uint32_t at = (address + i) & 0xFFFFFF;
        CodePage* page = codePage(bankOf(at), true);
        const uint32_t offset = at & 0xFFFF;
        const int piece = std::min<int>(n - i, static_cast<int>(kPageSize - offset));
        std::memcpy(page->bytes.data() + offset, bytes + i, piece);
        std::fill_n(page->held.begin() + offset, piece, true);
        page->highWater = std::max(page->highWater, offset + piece);
        if (!isBankedSpace(bankOf(at))) state().codeEnd = std::max(state().codeEnd, at + piece);
        i += piece;
    }
}

bool copyFromCodeImage(uint32_t address, uint8_t* out, int n) {
    for (int i = 0; i < n;) {
        const uint32_t at = (address + i) & 0xFFFFFF;
        const CodePage* page = codePage(bankOf(at), false);
        if (!page) return false;
        const uint32_t offset = at & 0xFFFF;
        const int piece = std::min<int>(n - i, static_cast<int>(kPageSize - offset));
        std::memcpy(out + i, page->bytes.data() + offset, piece);
        i += piece;
    }
    return true;
}

bool codeImagePageExists(uint8_t bank) {
    return state().code[bank] != nullptr;
}

bool codeImageHolds(uint32_t address) {
    const CodePage* page = codePage(bankOf(address), false);
    return page && page->held[address & 0xFFFF];
}

uint32_t codeSize() {
    // -G names the highest allowed address, so the size stops just after it.
    const auto limit = static_cast<uint32_t>(settings().codeLimit);
    return limit ? std::min(state().codeEnd, limit + 1) : state().codeEnd;
}

void freeCodeImage() {
    for (auto& page : state().code) page.reset();
    state().codeEnd = 0;
    state().writes.clear();
}

void dropCodeImage() {
    for (auto& page : state().code) page.reset();
}

const std::vector<RecordedWrite>& recordedWrites() {
    return state().writes;
}

CodeBankingHooks& codeBanking() {
    return state().banking;
}

uint32_t translateBankedPc(uint32_t pc) {
    const auto& banking = state().banking;
    return banking.active && banking.translate ? banking.translate(pc) : pc;
}

// ---- host entry points ---------------------------------------------------------------
uint32_t memAcc(uint16_t code, uint8_t* buffer, AgdiAddress* record, uint32_t count) {
    if (!record || (!buffer && count > 0)) return AG_BAD_CODE;
    // Codes 3 and 4 force the code tag without touching the host's record.
    AgdiAddress forced = *record;
    forced.address = (uint32_t{kTagCodeForced} << 24) | (record->address & 0xFFFFFF);
    uint32_t status = AG_BAD_CODE;
    switch (code) {
        case AG_MEM_READ:
            return memRead(buffer, record, count);
        case AG_MEM_WRITE:
            return memWrite(buffer, record, count);
        case AG_MEM_READ_CODE:
            status = memRead(buffer, &forced, count);
            break;
        case AG_MEM_WRITE_CODE:
            status = memWrite(buffer, &forced, count);
            break;
        default:
            return AG_BAD_CODE;
    }
    record->result = forced.result;
    return status;
}

uint32_t memAtt(uint16_t code, uint32_t value, AgdiAddress* record) {
    if (!record) return AG_OK;
    const uint32_t address = record->address;
    if (code == AG_MEMATT_SET) {
        ensureExternalMaps(address);
        const uint16_t attribute = static_cast<uint16_t>(value ? value : kAccessDefault);
        for (uint32_t i = 0; i < record->count; ++i) {
            const MapSlot slot = mapSlot(stepAddress(address, i));
            if (!slot.map) continue;
            uint16_t& word = slot.map->attributes[slot.offset];
            word = static_cast<uint16_t>(attribute | (word & AG_ATTR_KEEP));
        }
        record->result = 0;
    } else if (code == AG_MEMATT_POINTER) {
        ensureExternalMaps(address);
        const MapSlot slot = mapSlot(address);
        record->attribute = slot.map ? &slot.map->attributes[slot.offset] : nullptr;
    }
    return AG_OK;
}

void refreshWindows(AgdiMenuEntry*) {
    state().refreshMode = true;
    dropDataImages();
    hostCall(AG_CB_REFRESH, nullptr);
    state().refreshMode = false;
}

void invalidateCachesAfterRun() {
    markRegistersStale();
    if (MemoryMap* internal = state().maps[kInternalMapIndex].get())
        for (int i = 0x80; i < 0x100; ++i)
            internal->attributes[i] &= static_cast<uint16_t>(~AG_ATTR_VALID);
    // In 24-bit mode the program reaches external data past the first 64 KB.
    const int externalBanks = session().flatMode ? 256 : 1;
    for (int bank = 0; bank < externalBanks; ++bank)
        if (MemoryMap* external = state().maps[kExternalMapBase + bank].get())
            for (int i = 0; i < 0x10000; ++i)
                external->attributes[i] &= static_cast<uint16_t>(~AG_ATTR_VALID);
    dropDataImages();
}

void startTimeCodeTransfer() {
    session().codeLoaded = true;
    auto& banking = state().banking;
    banking.active = banking.detect && banking.detect();
    std::vector<RecordedWrite> sorted = state().writes;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const RecordedWrite& x, const RecordedWrite& y) { return x.start < y.start; });
    state().writes = sorted;
    if (banking.active && banking.transfer) {
        banking.transfer();
        return;
    }
    if (!guardCodeAccess(true)) return;
    const Settings& s = settings();
    const uint8_t upload = session().sessionUpload;
    if ((upload & upload_bit::kOn) && (upload & upload_bit::kIntoRam)) {
        progressStart(kUploadLabel);
        if (s.flashSpacesOn)
            uploadAroundFlashSpaces();
        else if (s.executableOnly)
            uploadJoinedRuns(sorted);
        else
            uploadWholeSpan(sorted);
    }
    if (session().sessionDownload) {
        progressStart(kDownloadLabel);
        downloadCodeImage();
    }
    progressEnd();
    (void)guardCodeAccess(false);
}

void resetMemoryState() {
    auto& s = state();
    for (auto& map : s.maps) map.reset();
    for (auto& page : s.code) page.reset();
    s.mapsCreated = false;
    s.codeEnd = 0;
    s.writes.clear();
    s.refreshMode = false;
    s.banking = CodeBankingHooks{};
    dropDataImages();
}

}  // namespace telvora
