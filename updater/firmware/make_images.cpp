// Writes the C++ source that holds vendrik's two firmware images, in the
// probe's image format (emulator/firmware_image.h), and checks that the probe
// would accept each of them.
//   vendrik-make-images OUTPUT.cpp

#include <cstdio>
#include <string>

#include "emulator/firmware_image.h"

namespace {

struct ImageSource {
    const char* name;     // the record's name in the generated source
    const char* ident;    // identification text the image carries
    const char* version;  // what the probe must install from it
    bool releaseVersion;  // its ident is also vendrik's release version text
};

constexpr ImageSource kImages[] = {
    {"kStartImage", "KVN 4.00S", "4.00", false},
    {"kReleaseImage", "KVN 4.37F", "4.37", true},
};

bool writeImage(std::FILE* out, const ImageSource& source) {
    const emulator::FirmwareImage image = emulator::buildFirmwareImage(source.ident);
    const auto version = emulator::firmwareImageVersion(image.data(), image.size());
    if (!version || *version != source.version) {
        std::fprintf(stderr, "vendrik-make-images: the probe would refuse %s\n", source.name);
        return false;
    }
    std::fprintf(out, "\nconst uint8_t %sBytes[kImageLength] = {", source.name);
    for (size_t i = 0; i < image.size(); ++i)
        std::fprintf(out, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", image[i]);
    std::fprintf(out, "\n};\n");
    if (source.releaseVersion)
        std::fprintf(out,
                     "\n}  // namespace\n\nconst char kReleaseVersion[] = \"%s\";\n\nnamespace {\n",
                     source.ident);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: vendrik-make-images OUTPUT.cpp\n"
                     "Writes vendrik's start and release firmware images as C++ source.\n");
        return argc == 2 ? 0 : 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    static_assert(emulator::FIRMWARE_IMAGE_SIZE == 0x3000, "vendrik images are 12288 bytes");
    std::fprintf(out,
                 "// Made by vendrik-make-images at build time; not to be edited.\n"
                 "#include \"updater/firmware_images.h\"\n\nnamespace vendrik {\n\nnamespace {\n");
    bool ok = true;
    for (const ImageSource& source : kImages) ok = ok && writeImage(out, source);
    std::fprintf(out, "\n}  // namespace\n\n");
    for (const ImageSource& source : kImages)
        std::fprintf(out,
                     "const FirmwareImageRecord %s = {kImageLoadAddress, kImageLength, %sBytes};\n",
                     source.name, source.name);
    std::fprintf(out, "\n}  // namespace vendrik\n");
    if (std::fclose(out) != 0 || !ok) {
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
