#include "driver/flash/write_cache.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/flash/algorithm.h"
#include "driver/flash/flash_texts.h"
#include "driver/session/diagnostics.h"
#include "driver/session/state.h"

namespace telvora {

namespace {

constexpr uint32_t kImageSize = 0x10000;
constexpr uint32_t kNoLowest = 0xFFFF;

struct WriteCache {
    std::array<uint8_t, kImageSize> image{};
    std::vector<CachePiece> pieces;
    uint32_t lowest = kNoLowest;
    uint32_t highestEnd = 0;  // inclusive
    uint32_t span = 0;
};

WriteCache& cache() {
    static WriteCache instance;
    return instance;
}

bool cacheOn() {
    return settings().flashCh != 0;
}

uint32_t pageOf(uint32_t address) {
    return address >> 16 & 0xFF;
}

uint32_t endOf(const CachePiece& p) {
    return p.start + p.length - 1;
}

}  // namespace

const std::vector<CachePiece>& cachedPieces() {
    return cache().pieces;
}

const uint8_t* cacheImage() {
    return cache().image.data();
}

void resetWriteCache() {
    WriteCache& c = cache();
    c.pieces.clear();
    c.image.fill(settings().blankValue);
    c.lowest = kNoLowest;
    c.span = 0;
    c.highestEnd = 0;
}

uint32_t telvoraCachedWrite(uint32_t address, const uint8_t* data, uint32_t length, uint32_t*,
                            uint32_t) {
    diagnosticLine(flash_text::diag::kFlashWrite, address, length);
    if (!cacheOn()) return telvoraFlashWrite(address, data, length);
    if (length == 0) return 0;
    WriteCache& c = cache();
    address &= 0xFFFFFF;
    // The image holds one 64 KB page: a piece that runs past its end is
    // written as it came (after what the cache holds), never wrapped into
    // the image's start.
    if ((address & 0xFFFF) + uint64_t{length} > kImageSize) {
        flushWriteCache();
        return telvoraFlashWrite(address, data, length);
    }
    if (!c.pieces.empty() && pageOf(address) != pageOf(c.pieces.front().start)) flushWriteCache();
    if (c.pieces.empty()) {
        c.lowest = address;
        c.highestEnd = address + length - 1;
    }
    c.pieces.push_back({address, length});
    std::memcpy(c.image.data() + (address & 0xFFFF), data, length);
    c.lowest = std::min(c.lowest, address);
    c.highestEnd = std::max(c.highestEnd, address + length - 1);
    c.span = c.highestEnd - c.lowest + 1;
    return 0;
}

bool nextCacheRun(CacheRun& run, bool first) {
    const auto& pieces = cache().pieces;
    const uint32_t after = run.end;
    // Pieces up to the previous run's end were written with it: a run takes
    // in every piece that starts at most kCacheGapLimit after its end, so the
    // runs come out in address order whatever order the pieces came in.
    auto pending = [&](const CachePiece& p) { return first || p.start > after; };
    bool found = false;
    uint32_t end = 0;
    for (const CachePiece& p : pieces) {
        if (!pending(p)) continue;
        if (!found || p.start < run.start || (p.start == run.start && endOf(p) > end)) {
            run.start = p.start;
            end = endOf(p);
        }
        found = true;
    }
    run.length = 0;
    if (!found) return false;
    for (bool grew = true; grew;) {
        grew = false;
        for (const CachePiece& p : pieces) {
            if (!pending(p) || endOf(p) <= end) continue;
            if (p.start > end && p.start - end > kCacheGapLimit) continue;
            end = endOf(p);
            grew = true;
        }
    }
    run.end = end;
    run.length = end - run.start + 1;
    return true;
}

void flushWriteCache() {
    if (cacheOn()) {
        WriteCache& c = cache();
        CacheRun run;
        for (bool first = true; nextCacheRun(run, first); first = false)
            telvoraFlashWrite(run.start, c.image.data() + (run.start & 0xFFFF), run.length);
    }
    resetWriteCache();
}

}  // namespace telvora
