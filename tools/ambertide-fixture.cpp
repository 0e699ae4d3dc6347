// Writes a synthetic Leica M8 RAW+JPEG pair (and optionally its dark frame)
// for trying the converter without a camera:
//
//   ambertide-fixture pair FOLDER NAME [--bia] [--dark] [--camera-jpeg] [--flat] [--wide-scene] [--motorola] [--serial N] [--lens-byte N]
//
// FOLDER/NAME.RAW holds a 14-bit picture-like scene in the camera's sample
// layout, FOLDER/NAME.JPG a small JPEG whose EXIF block and Leica MakerNote
// describe an M8 shot (ISO 160, 1/250 s, a coded 50 mm lens); --bia adds
// FOLDER/NAME.BIA, a faint dark frame; --dark makes NAME.RAW itself such a
// dark exposure (lens cap on), the input of a calibration; --camera-jpeg
// makes NAME.JPG a full-size colour picture of the scene, as the camera
// writes it (for -e); --flat makes NAME.RAW a flat field (an evenly lit white
// surface through a 28 mm lens, whose corners are darker and redder), the
// input of -fd, and --wide-scene an ordinary picture through the same lens
// (for -f); both name that lens in the MakerNote (a later --lens-byte wins).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"
#include "testdata/Scenes.h"

namespace {

const char* const kUsage =
    "Usage: ambertide-fixture pair FOLDER NAME [--bia] [--dark] [--camera-jpeg] [--flat] [--wide-scene] [--motorola] "
    "[--serial N] [--lens-byte N]\n";

int usage() {
    std::printf("%s", kUsage);
    return 1;
}

// --help: what each option makes.
int help() {
    std::printf(
        "%s"
        "\n"
        "Writes a synthetic Leica M8 RAW+JPEG pair, FOLDER/NAME.RAW and FOLDER/NAME.JPG, for trying ambertide\n"
        "without a camera: a 14-bit picture-like scene in the camera's sample layout, and a small JPEG whose EXIF\n"
        "block and Leica MakerNote describe an M8 shot (camera No.3106012, ISO 160, 1/250 s, a coded 50 mm lens).\n"
        "FOLDER must exist.\n"
        "\n"
        "  --bia          also FOLDER/NAME.BIA, a faint dark frame (for -b)\n"
        "  --dark         NAME.RAW is itself a dark exposure, lens cap on (for -sd)\n"
        "  --camera-jpeg  NAME.JPG is a full-size colour picture of the scene, as the camera writes it (for -e)\n"
        "  --flat         NAME.RAW is a flat field through a 28 mm lens (for -fd)\n"
        "  --wide-scene   NAME.RAW is a picture through that 28 mm lens (for -f)\n"
        "  --motorola     the EXIF block in big-endian byte order\n"
        "  --serial N     the camera's serial number\n"
        "  --lens-byte N  the MakerNote's lens byte: lens code times 4 plus the frame lines (0 to 255)\n"
        "  -h, --help     this text\n",
        kUsage);
    return 0;
}

// A dark frame: a low level with a slow rise from left to right.
uint16_t darkSample(int row, int col) { return uint16_t(24 + col / 400 + (row % 2)); }

bool parseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (!end || *end != '\0' || end == text || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return help();
    if (argc < 4 || std::string(argv[1]) != "pair") return usage();
    const std::string folder = argv[2], name = argv[3];
    fixtures::PairSpec setup;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long n = 0;
        if (arg == "--bia") {
            fixtures::RawSpec bia;
            bia.image = darkSample;
            bia.padding = 24;
            setup.bia = bia;
        } else if (arg == "--dark") {
            setup.raw.image = darkSample;
            setup.raw.padding = 24;
        } else if (arg == "--camera-jpeg") {
            setup.jpeg.picture = fixtures::cameraPictureJpeg();
        } else if (arg == "--flat" || arg == "--wide-scene") {
            setup.raw.image = fixtures::sceneFill(arg == "--flat" ? fixtures::Scene::FlatField
                                                                   : fixtures::Scene::WideScene);
            setup.exif.makerNote.lensByte = fixtures::kWideLensByte;
        } else if (arg == "--motorola") {
            setup.exif.order = io::ByteOrder::Big;
        } else if (arg == "--serial" && i + 1 < argc && parseNumber(argv[i + 1], 0xFFFFFFFFul, n)) {
            setup.exif.makerNote.serialNumber = uint32_t(n);
            ++i;
        } else if (arg == "--lens-byte" && i + 1 < argc && parseNumber(argv[i + 1], 255, n)) {
            setup.exif.makerNote.lensByte = uint8_t(n);
            ++i;
        } else {
            return usage();
        }
    }
    fixtures::PairFiles files;
    if (!fixtures::writePair(folder, name, setup, &files)) {
        std::printf("Unable to write the example files into %s\n", folder.c_str());
        return 2;
    }
    std::printf("Wrote %s\nWrote %s\n", files.jpg.string().c_str(), files.raw.string().c_str());
    if (!files.bia.empty()) std::printf("Wrote %s\n", files.bia.string().c_str());
    return 0;
}
