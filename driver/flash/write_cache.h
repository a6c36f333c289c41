#pragma once
// The write cache of the flash algorithm (option -ACH): host segments are
// collected in an image of one 64 KB page and written as a few long runs,
// merged across gaps of up to 127 free bytes (filled with -ABV).

#include <cstdint>
#include <vector>

namespace telvora {

constexpr uint32_t kCacheGapLimit = 128;  // start minus previous inclusive end

struct CachePiece {
    uint32_t start;  // 24-bit
    uint32_t length;
};

// One run of a flush; end is inclusive.
struct CacheRun {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t length = 0;
};

uint32_t telvoraCachedWrite(uint32_t address, const uint8_t* data, uint32_t length,
                            uint32_t* errorAddress, uint32_t total);
void resetWriteCache();
void flushWriteCache();
// The run after previous (first: the first run of a flush); false when no
// piece is left.
bool nextCacheRun(CacheRun& run, bool first);

// What the cache holds, for tests.
const std::vector<CachePiece>& cachedPieces();
const uint8_t* cacheImage();

}  // namespace telvora
