// Writes the seed corpora of the fuzz targets into FOLDER/<target>/, one file
// per seed, with the test fixtures' writers: sound inputs of every kind the
// program reads, small enough that a fuzzer mutates them quickly.
//
//   ambertide-fuzz-seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/LosslessJpeg.h"
#include "io/FileIO.h"
#include "testdata/CameraDng.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"

namespace {

namespace fs = std::filesystem;

bool writeSeed(const fs::path& folder, const std::string& target, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(folder / target, ec);
    const fs::path file = folder / target / name;
    if (io::writeFileAtomically(file.string(), bytes.data(), bytes.size())) return true;
    std::fprintf(stderr, "Unable to write %s\n", file.string().c_str());
    return false;
}

std::vector<uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The camera's layout with a raw image of 16 x 8 pixels: the reader and the
// repair see every directory and check of a camera file at a small cost.
fixtures::CameraDng smallCameraDng(const fixtures::CameraDngValues& values) {
    using namespace fixtures;
    CameraDng dng = makeCameraDng(values);
    const uint32_t width = 16, height = 8;
    dng.raw.assign(size_t(width) * height, 0);
    for (uint32_t i = 0; i < dng.raw.size(); ++i) dng.raw[i] = uint8_t(40 + 7 * i);
    dng.rawStripBytes = {width * height};
    setEntry(dng.subIfd, longEntry(256, {width}));
    setEntry(dng.subIfd, longEntry(257, {height}));
    setEntry(dng.subIfd, longEntry(273, {0}));
    setEntry(dng.subIfd, longEntry(278, {height}));
    setEntry(dng.subIfd, longEntry(279, {width * height}));
    setEntry(dng.subIfd, shortEntry(50720, {uint16_t(width - 4), uint16_t(height - 4)}));
    return dng;
}

bool writeJpgSeeds(const fs::path& folder) {
    fixtures::ExifValues little, big, bare;
    big.order = io::ByteOrder::Big;
    bare.makerNote.present = false;
    return writeSeed(folder, "jpg-exif", "little-endian", fixtures::makeJpeg(little)) &&
           writeSeed(folder, "jpg-exif", "big-endian", fixtures::makeJpeg(big)) &&
           writeSeed(folder, "jpg-exif", "no-makernote", fixtures::makeJpeg(bare));
}

// Small colour pictures, as the camera's JPG is a large one: 4:2:2 and
// 4:2:0, with their Exif segment.
bool writeJpegPreviewSeeds(const fs::path& folder) {
    const fixtures::RgbPicture picture = fixtures::renderScene(48, 32);
    fixtures::JpegEncoding quarter;
    quarter.lumaV = 2;
    fixtures::JpegOptions half, both;
    half.picture = fixtures::encodeJpeg(picture);
    both.picture = fixtures::encodeJpeg(picture, quarter);
    return writeSeed(folder, "jpeg-preview", "422", fixtures::makeJpeg(fixtures::ExifValues(), half)) &&
           writeSeed(folder, "jpeg-preview", "420", fixtures::makeJpeg(fixtures::ExifValues(), both));
}

bool writeMakerNoteSeeds(const fs::path& folder) {
    fixtures::CameraDngValues profile;
    profile.userProfile = true;
    return writeSeed(folder, "makernote", "jpg",
                     fixtures::makeMakerNote(fixtures::makerNoteEntries(fixtures::MakerNoteValues{}))) &&
           writeSeed(folder, "makernote", "camera", fixtures::makeLeicaMakerNote({})) &&
           writeSeed(folder, "makernote", "camera-user-profile", fixtures::makeLeicaMakerNote(profile));
}

// The directory part of a small camera DNG: the file without its images,
// which come last (the fuzz target appends them again).
std::vector<uint8_t> directoryPart(const fixtures::CameraDngValues& values) {
    const fixtures::CameraDng dng = smallCameraDng(values);
    std::vector<uint8_t> bytes = fixtures::cameraDngBytes(dng, 0);
    bytes.resize(bytes.size() - dng.preview.size() - dng.raw.size());
    return bytes;
}

bool writeCameraDngSeeds(const fs::path& folder) {
    fixtures::CameraDngValues profile, repaired;
    profile.userProfile = true;
    repaired.hostComputer = "ambertide";
    return writeSeed(folder, "camera-dng", "small", directoryPart({})) &&
           writeSeed(folder, "camera-dng", "small-user-profile", directoryPart(profile)) &&
           writeSeed(folder, "camera-dng", "small-marked", directoryPart(repaired));
}

bool writeDatabaseSeeds(const fs::path& folder) {
    const std::string lenses =
        "[010011]\nMaker=Leica\nModel=Summicron-M 50mm f/2\nSerialNo=1234567\nFocalLength=50 mm\n"
        "Aperture=2\nAperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n"
        "[000110]\nModel=Elmarit-M 28mm\nFocalLength=28\nAperture=2.8\n; a comment\n[111111]\n";
    const std::string sensors =
        "[123]\nLine = 100\nLine = 10\nLine = 100\nLine = 20\nLevelCorrection = 0.000000\n"
        "LevelCorrection = 1.500000\nLevelCorrection = -0.25\n"
        "[3106012]\nLine = 7\nLine = 2\nLine = 7\nLine = 6\nLevelCorrection = 3\n"
        "[-5]\nLevelCorrection = 1e3\n";
    const std::string gains = "1.5 1.2 1.5\n";
    std::string flats = "[3106012 000011 f/4]\nCamera = 3106012\nLens = 000011\nFNumber = 4\nRows = 2\nColumns = 3\n";
    for (const char* key : {"Red", "GreenRed", "GreenBlue", "Blue"})
        for (int row = 0; row < 2; ++row) flats += std::string(key) + " = " + gains;
    flats += "[3106012 000001 f/8]\nCamera = 3106012\nLens = 000001\nFNumber = 8\nRows = 1\nColumns = 1\n"
             "[Notes]\nWho = Ann\n";
    return writeSeed(folder, "lensdb", "two-lenses", textBytes(lenses)) &&
           writeSeed(folder, "sensdb", "three-cameras", textBytes(sensors)) &&
           writeSeed(folder, "flatdb", "two-stops", textBytes(flats));
}

// Small RAW frames as the fuzz target reads them: six bytes of geometry
// (an odd first byte adds a dark frame, the input's second half), then the
// file: 16 x 8 samples at byte 8 with gaps of 4 samples and a 4 x 2 preview;
// the same with a dark frame; and a file too short for its frame.
std::vector<uint8_t> rawFrameSeed(uint8_t first, size_t fileBytes) {
    std::vector<uint8_t> seed = {first, 15, 7, 8, 8, 4};
    for (size_t i = 0; i < fileBytes; i += 2) seed.push_back(uint8_t(i / 2)), seed.push_back(uint8_t(i / 64));
    return seed;
}

bool writeRawSeeds(const fs::path& folder) {
    const size_t frameBytes = 8 + 40 * 7 + 32;
    return writeSeed(folder, "raw-frame", "frame", rawFrameSeed(4, frameBytes)) &&
           writeSeed(folder, "raw-frame", "frame-and-dark", rawFrameSeed(5, 2 * frameBytes)) &&
           writeSeed(folder, "raw-frame", "short", rawFrameSeed(4, frameBytes - 2));
}

// Small images as the codec round trip reads them: eight bytes of shape
// (components, threads and sample size; bits; precision; width; height;
// tile width and length; row gap), then the samples. A mosaic of two
// components in full tiles at the chosen precision; one of four with
// padded tiles and a sample above 14 bits; one component, one tile past the
// image's edges, at precision 12; 8-bit codes on two threads.
std::vector<uint8_t> codecSeed(std::vector<uint8_t> shape, size_t samples, bool wide, uint16_t high = 0) {
    for (size_t i = 0; i < samples; ++i) {
        const auto v = uint16_t(i == samples / 2 && high != 0 ? high : 600 + (i * 37) % 200);
        shape.push_back(uint8_t(v));
        if (wide) shape.push_back(uint8_t(v >> 8));
    }
    return shape;
}

bool writeCodecSeeds(const fs::path& folder) {
    return writeSeed(folder, "codec", "mosaic", codecSeed({1, 6, 0, 15, 7, 15, 7, 0}, 16 * 8, true)) &&
           writeSeed(folder, "codec", "four-padded-high",
                     codecSeed({3 | 4, 8, 0, 21, 14, 7, 3, 2}, 24 * 15, true, 40000)) &&
           writeSeed(folder, "codec", "one-past-edges", codecSeed({0, 4, 12, 9, 5, 15, 7, 0}, 9 * 5, true)) &&
           writeSeed(folder, "codec", "codes", codecSeed({1 | 4 | 16, 0, 0, 23, 11, 7, 3, 1}, 24 * 11, false));
}

// Streams as a DNG's compressed tiles hold them (after an even byte): a
// mosaic tile of two components at precision 14, one of 8-bit codes, one of
// four components at 16; and an image for the round trip (after an odd
// byte: components, precision, width, height, samples).
bool writeLosslessJpegSeeds(const fs::path& folder) {
    const auto stream = [](uint32_t width, uint32_t height, int precision, int components) {
        std::vector<uint16_t> samples(size_t(width) * height);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t((600 + (i * 37) % 200) & ((1u << precision) - 1));
        const codec::SampleGrid16 grid{samples.data(), width, width, height};
        std::vector<uint8_t> seed{0};
        const codec::EncodedStream encoded = codec::encodeLosslessJpeg(grid, precision, components);
        seed.insert(seed.end(), encoded.bytes.begin(), encoded.bytes.end());
        return seed;
    };
    return writeSeed(folder, "lossless-jpeg", "mosaic", stream(16, 8, 14, 2)) &&
           writeSeed(folder, "lossless-jpeg", "codes", stream(12, 4, 8, 2)) &&
           writeSeed(folder, "lossless-jpeg", "four", stream(8, 3, 16, 4)) &&
           writeSeed(folder, "lossless-jpeg", "round-trip", codecSeed({1, 1, 12, 7, 5}, 7 * 2 * 5, true));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: ambertide-fuzz-seeds FOLDER\n");
        return 1;
    }
    const fs::path folder = argv[1];
    const bool ok = writeJpgSeeds(folder) && writeJpegPreviewSeeds(folder) && writeMakerNoteSeeds(folder) &&
                    writeCameraDngSeeds(folder) && writeDatabaseSeeds(folder) && writeRawSeeds(folder) &&
                    writeCodecSeeds(folder) && writeLosslessJpegSeeds(folder);
    return ok ? 0 : 2;
}
