// Proof by readers that are not ours: a minimal tiled DNG whose raw tiles
// are the encoder's streams, decoded by LibRaw (unprocessed_raw -T: the raw
// values as stored), by dcraw (-D -4 -T: totally raw, 16 bits) and by the
// DNG SDK's validator (its stage 1 image: the raw samples as read). Each
// must give back every sample exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <random>

#include "codec/LosslessJpeg.h"
#include "testdata/Scenes.h"
#include "support/GreyImage.h"
#include "support/TestSupport.h"
#include "support/TestThreads.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using Image = testsupport::GreyImage;

// ------------------------------------------------- a minimal tiled DNG

struct DngEntry {
    // The type is the TIFF field type, which fixes how many bytes one element of the value takes:
    // 1 for types 1 and 2, 2 for type 3, 4 for type 4, 8 for types 5 and 10.
    uint16_t tag, type;
    // Counts elements, not bytes: three shorts have count 3 and a value of 6 bytes.
    uint32_t count;
    Bytes value;  // little-endian
};

// Appends the low bytes of v, lowest first, and drops what lies above them: 32803 (0x8023) in 2
// bytes becomes 23 80.
void putLe(Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Values are passed as 32-bit numbers but stored in 2 bytes, so they must stay below 65536.
DngEntry shorts(uint16_t tag, std::initializer_list<uint32_t> values) {
    DngEntry e{tag, 3, uint32_t(values.size()), {}};
    for (const uint32_t v : values) putLe(e.value, v, 2);
    return e;
}
DngEntry longs(uint16_t tag, const std::vector<uint32_t>& values) {
    DngEntry e{tag, 4, uint32_t(values.size()), {}};
    for (const uint32_t v : values) putLe(e.value, v, 4);
    return e;
}
DngEntry bytes(uint16_t tag, Bytes values) { return DngEntry{tag, 1, uint32_t(values.size()), std::move(values)}; }
// TIFF counts the closing zero byte as part of the text: "Test" has count 5, which no longer fits
// the 4-byte field of a directory entry.
DngEntry ascii(uint16_t tag, const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return DngEntry{tag, 2, uint32_t(b.size()), b};
}
// Fractions of one denominator, signed (SRATIONAL) or not (RATIONAL).
DngEntry fractions(uint16_t tag, bool isSigned, std::initializer_list<int32_t> numerators, int32_t denominator) {
    DngEntry e{tag, uint16_t(isSigned ? 10 : 5), uint32_t(numerators.size()), {}};
    for (const int32_t n : numerators) {
        // The cast keeps the two's complement bits, so a negative numerator is stored as a signed
        // fraction needs it.
        putLe(e.value, uint32_t(n), 4);
        putLe(e.value, uint32_t(denominator), 4);
    }
    return e;
}

// IFD0 holds the raw mosaic (RGGB) in lossless JPEG tiles; the tile data
// follows the directory and its out-of-line values.
Bytes tiledDng(const Image& image, int bitsPerSample, uint32_t tileWidth, uint32_t tileLength,
               const codec::EncodedTiles& tiles) {
    std::vector<uint32_t> counts;
    for (const auto& t : tiles.tiles) counts.push_back(uint32_t(t.size()));
    // Zeros hold the place until the layout is known. The list already has its final length, so
    // the sizes worked out from it stay right when the real offsets replace it.
    std::vector<uint32_t> offsets(counts.size(), 0);
    // TIFF wants the entries in ascending order of tag, so a new one goes in at its sorted place.
    // One put before tag 324 also moves the index used below to fill in the tile offsets.
    std::vector<DngEntry> entries = {
        longs(254, {0}),
        longs(256, {image.width}),
        longs(257, {image.height}),
        shorts(258, {uint32_t(bitsPerSample)}),
        shorts(259, {7}),
        shorts(262, {32803}),
        ascii(271, "Test"),
        ascii(272, "Tiled"),
        shorts(274, {1}),
        shorts(277, {1}),
        shorts(284, {1}),
        longs(322, {tileWidth}),
        longs(323, {tileLength}),
        longs(324, offsets),
        longs(325, counts),
        shorts(33421, {2, 2}),
        bytes(33422, {0, 1, 1, 2}),
        bytes(50706, {1, 4, 0, 0}),
        ascii(50708, "Test Tiled"),
        longs(50717, {(1u << bitsPerSample) - 1}),
        // The program's crop: two samples off every edge.
        shorts(50719, {2, 2}),
        shorts(50720, {image.width - 4, image.height - 4}),
        fractions(50721, true, {10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, 10000),
        fractions(50728, false, {10000, 10000, 10000}, 10000),
        shorts(50778, {21}),
    };
    // Where everything goes: header, directory, long values, tiles.
    const uint32_t directoryEnd = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    // The 25 entries above make the directory end at 8 + 2 + 12 * 25 + 4 = 314, where the first
    // out-of-line value starts.
    uint32_t at = directoryEnd;
    std::vector<uint32_t> valueAt;
    for (const auto& e : entries) {
        valueAt.push_back(at);
        // A value of up to 4 bytes stays in its directory entry and takes no room here. Longer
        // ones are rounded up to an even size, since TIFF wants values at even offsets: the 11
        // bytes of "Test Tiled" with its zero take 12.
        if (e.value.size() > 4) at += uint32_t(e.value.size() + e.value.size() % 2);
    }
    // The tiles lie end to end without padding, so each offset is the previous one plus that
    // tile's byte count.
    for (size_t t = 0; t < counts.size(); ++t) {
        offsets[t] = at;
        at += counts[t];
    }
    // Index 13 is the entry of tag 324 in the list above. It can be replaced this late because the
    // new value is as long as the zeros it was measured with.
    entries[13] = longs(324, offsets);

    // The bytes II announce little-endian order and 42 marks a TIFF file; the next four bytes
    // place the directory right behind this 8-byte header.
    Bytes file{'I', 'I', 42, 0};
    putLe(file, 8, 4);
    putLe(file, entries.size(), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        const DngEntry& e = entries[i];
        putLe(file, e.tag, 2);
        putLe(file, e.type, 2);
        putLe(file, e.count, 4);
        // The last four bytes of an entry hold either the value itself, filled up with zeros at
        // the end (a short 1 gives 01 00 00 00), or the file offset of a longer value.
        Bytes field = e.value.size() > 4 ? Bytes{} : e.value;
        if (e.value.size() > 4) putLe(field, valueAt[i], 4);
        field.resize(4, 0);
        file.insert(file.end(), field.begin(), field.end());
    }
    // A next-directory offset of 0 ends the chain: the file has a single directory.
    putLe(file, 0, 4);
    // Must write the same values in the same order, with the same padding, as the loop that filled
    // valueAt, or the stored offsets point at the wrong bytes.
    for (const auto& e : entries) {
        if (e.value.size() <= 4) continue;
        file.insert(file.end(), e.value.begin(), e.value.end());
        if (e.value.size() % 2) file.push_back(0);
    }
    for (const auto& t : tiles.tiles) file.insert(file.end(), t.begin(), t.end());
    return file;
}

struct ReaderCase {
    const char* name;
    Image image;
    uint32_t tileWidth, tileLength;
    int bitsPerSample = 16;  // 8: the samples are coded as 8-bit codes
};

ReaderCase withChosenTiles(const char* name, Image image) {
    // The shape is taken before the image is moved into the case, while its width is still there
    // to read.
    const codec::TileShape shape = codec::tileShapeFor(image.width);
    return ReaderCase{name, std::move(image), shape.width, shape.length};
}

// The caller owns codes, which is filled for 8-bit cases and left untouched for 16-bit ones.
codec::EncodedTiles encode(const ReaderCase& c, std::vector<uint8_t>& codes) {
    const Image& im = c.image;
    if (c.bitsPerSample == 16)
        return codec::encodeTiles(codec::SampleGrid16{im.samples.data(), im.width, im.width, im.height}, c.tileWidth,
                                  c.tileLength, codec::kChoosePrecision, testsupport::threads(8));
    // Narrowing keeps the low 8 bits, so the samples must already be below 256 to compare equal
    // after decoding.
    codes.assign(im.samples.begin(), im.samples.end());
    return codec::encodeTiles(codec::SampleGrid8{codes.data(), im.width, im.width, im.height}, c.tileWidth,
                              c.tileLength, codec::kChoosePrecision, testsupport::threads(8));
}

Image sceneImage(fixtures::Scene scene, uint32_t width, uint32_t height) {
    return Image{width, height, fixtures::makeScene(scene, int(width), int(height))};
}

// Damaged data: any 16-bit value, with jumps of 32768 between neighbours.
Image sixteenBitImage(uint32_t width, uint32_t height) {
    Image image{width, height, std::vector<uint16_t>(size_t(width) * height)};
    std::mt19937 random(11);
    // Indices 0, 7, 14, 21 get 0, 32768, 0, 32768, and those between them get random values. The
    // fixed seed gives the same image on every run.
    for (size_t i = 0; i < image.samples.size(); ++i)
        image.samples[i] = i % 7 == 0 ? uint16_t(i % 2 ? 32768 : 0) : uint16_t(random());
    return image;
}

}  // namespace

TEST(TiledDngReaders, LibRawAndTheDngSdkDecodeEverySample) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    // Both of these readers are required, while the SDK's validator is optional: without it the
    // test still runs with the other two.
    for (const char* tool : {"unprocessed_raw", "dcraw"})
        if (!testsupport::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    const fs::path sdkTool = testsupport::dngValidatePath();
    const bool haveSdk = !sdkTool.empty();
    if (!haveSdk) std::cout << "dng_validate not found: only LibRaw and dcraw decode\n";

    ReaderCase codes = withChosenTiles("8-bit codes of a camera DNG's size", sceneImage(fixtures::Scene::Smooth, 3920, 2638));
    // Brings 14-bit samples into the range of a byte: 16383 >> 6 is 255. The image itself is
    // changed, so the readers' output is compared with these codes.
    for (auto& v : codes.image.samples) v = uint16_t(v >> 6);
    codes.bitsPerSample = 8;
    const ReaderCase cases[] = {
        withChosenTiles("photon noise, whole frame",
                        sceneImage(fixtures::Scene::PhotonNoise, fixtures::kRawWidth, fixtures::kRawHeight)),
        withChosenTiles("smooth, odd size", sceneImage(fixtures::Scene::Smooth, 1001, 517)),
        codes,
        {"square tiles, odd size", sceneImage(fixtures::Scene::Smooth, 1001, 517), 256, 128},
        {"uniform noise", sceneImage(fixtures::Scene::UniformNoise, 640, 480), 256, 256},
        {"all zero", sceneImage(fixtures::Scene::Zero, 600, 300), 256, 256},
        {"all 16383", sceneImage(fixtures::Scene::Full, 600, 300), 256, 256},
        {"16-bit values", sixteenBitImage(700, 333), 256, 256},
    };
    testsupport::TempDir dir;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> codeBuffer;
        const auto tiles = encode(c, codeBuffer);
        ASSERT_EQ(tiles.status, codec::EncodeStatus::Ok);
        // The cases share this path, so each one overwrites the DNG of the case before.
        const fs::path dng = dir / "tiled.dng";
        ASSERT_TRUE(testsupport::writeBytes(dng, tiledDng(c.image, c.bitsPerSample, c.tileWidth, c.tileLength, tiles)));

        struct Reader {
            const char* name;
            std::vector<std::string> command;
            fs::path output;
        } readers[] = {
            {"LibRaw", {"unprocessed_raw", "-q", "-T", dng.string()}, dir / "tiled.dng.tiff"},
            {"dcraw", {"dcraw", "-D", "-4", "-T", dng.string()}, dir / "tiled.tiff"},
        };
        for (const Reader& r : readers) {
            // Without this, a reader that wrote nothing could pass on the output left by the
            // previous case.
            fs::remove(r.output);
            const auto run = testsupport::runCommand(r.command);
            EXPECT_EQ(run.exitStatus, 0) << r.name << ": " << run.out << run.err;
            // A warning fails the case too, even when the tool exits with 0.
            EXPECT_EQ(run.err, "") << r.name;
            EXPECT_EQ(testsupport::sampleDifference(testsupport::readGreyTiff(r.output), c.image), "") << r.name;
        }

        if (!haveSdk) continue;
        const fs::path stage1 = dir / "stage1";
        // The tool is given the name without an extension, while its result is looked for under
        // the name with .tif added.
        fs::remove(stage1.string() + ".tif");
        const auto sdk = testsupport::runCommand({sdkTool.string(), "-1", stage1.string(), dng.string()});
        EXPECT_EQ(sdk.exitStatus, 0) << sdk.out << sdk.err;
        // Other text on the error stream is accepted here, unlike for the two readers above; a
        // line with *** fails the case even at exit status 0.
        EXPECT_EQ(sdk.err.find("***"), std::string::npos) << sdk.err;
        EXPECT_EQ(testsupport::sampleDifference(testsupport::readGreyTiff(stage1.string() + ".tif"), c.image), "")
            << "DNG SDK";
    }
}
