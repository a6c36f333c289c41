#include "platform/file/file.h"

#include <random>

namespace platform::file {

std::string newFileBeside(const std::string& path, std::string_view data, std::string* error) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
    // Names taken by other writers are skipped; a folder that refuses one
    // new file refuses them all.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".";
        for (int i = 0; i < 6; ++i) name += kLetters[letter(pick)];
        switch (createNewFile(name, data, error)) {
            case Created::Yes:
                return name;
            case Created::Exists:
                continue;
            case Created::Failed:
                return "";
        }
    }
    if (error) *error = "no free name for a new file beside " + path;
    return "";
}

}  // namespace platform::file
