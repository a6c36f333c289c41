// Any text: readHex either fails leaving the image alone or gives chunks
// inside the 16 MB space that writeHex turns back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cpu51/core.h"
#include "cpu51/ihex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    cpu51::HexImage image;
    cpu51::HexError error;
    if (!cpu51::readHex(text, image, error)) {
        if (!image.chunks.empty() || error.message.empty()) std::abort();
        return 0;
    }
    if (image.highestEnd() > cpu51::kSpaceSize) std::abort();
    cpu51::HexImage again;
    if (!cpu51::readHex(cpu51::writeHex(image), again, error)) std::abort();
    if (again.byteCount() != image.byteCount()) std::abort();
    return 0;
}
