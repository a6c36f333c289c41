// Any option text: reading never fails, the text written back is read to the
// same text again, and a short buffer is filled no further than its capacity.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/session/options.h"

namespace {
constexpr size_t kLarge = 4096;
constexpr size_t kGuard = 8;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    telvora::readOptions(text.c_str(), text.c_str());
    static char first[kLarge], second[kLarge];
    const size_t needed = telvora::writeOptions(first, sizeof first);
    if (needed >= sizeof first || std::strlen(first) != needed) std::abort();
    telvora::readOptions(nullptr, first);
    (void)telvora::writeOptions(second, sizeof second);
    // One pass may round (the clock has three decimals); after it the text is stable.
    telvora::readOptions(nullptr, second);
    static char third[kLarge];
    (void)telvora::writeOptions(third, sizeof third);
    if (std::strcmp(second, third) != 0) std::abort();

    const size_t capacity = size % 64;
    char small[64 + kGuard];
    std::memset(small, 0x5A, sizeof small);
    (void)telvora::writeOptions(small, capacity);
    for (size_t i = capacity; i < sizeof small; ++i)
        if (static_cast<uint8_t>(small[i]) != 0x5A) std::abort();
    if (capacity > 0 && std::memchr(small, '\0', capacity) == nullptr) std::abort();
    return 0;
}
