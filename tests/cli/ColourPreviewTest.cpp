// The colour preview of option -e, through the built program and as readers
// that are not ours see it: the camera's JPEG in a SubIFD of its own, byte
// for byte but its Exif segment, a medium-size JPEG made from it before it,
// the colour thumbnail in IFD0 (in a repair too, in place of the camera's),
// the DNG SDK's validator silent, exiftool finding no fault the file
// without -e lacks and extracting a JPEG that decodes to the camera's
// picture, exiv2 listing the three previews, LibRaw taking the camera's
// picture as the thumbnail and reading the same raw pixels as without -e. A
// JPG that cannot be used gives one warning line and the file of a run
// without -e.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "RepairSupport.h"
#include "codec/JpegDecoder.h"
#include "support/GreyImage.h"
#include "support/TestSupport.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;
using testsupport::RunResult;

namespace {

// The bytes of text with its terminating zero, as an ASCII entry holds them.
std::vector<uint8_t> bytesOf(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<uint8_t> fileBytes(const fs::path& file) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(io::readWholeFile(file.string(), bytes)) << file;
    return bytes;
}

// The camera's JPG without its Exif APP1 segment, which follows SOI.
std::vector<uint8_t> withoutExifSegment(const std::vector<uint8_t>& jpg) {
    EXPECT_GE(jpg.size(), 6u);
    EXPECT_EQ(jpg[2], 0xFF);
    EXPECT_EQ(jpg[3], 0xE1);
    const size_t end = 4 + (size_t(jpg[4]) << 8 | jpg[5]);
    std::vector<uint8_t> out(2 + jpg.size() - std::min(end, jpg.size()));
    out[0] = jpg[0];
    out[1] = jpg[1];
    std::copy(jpg.begin() + static_cast<std::ptrdiff_t>(std::min(end, jpg.size())), jpg.end(), out.begin() + 2);
    return out;
}

// A JPG whose EXIF reads but whose picture is of no use as a preview.
struct BadJpg {
    const char* name;
    std::vector<uint8_t> picture;  // empty: the fixture's small grey picture
    const char* warning;
};

std::vector<BadJpg> badJpgs() {
    const std::vector<uint8_t>& camera = fixtures::cameraPictureJpeg();
    fixtures::JpegEncoding progressive;
    progressive.progressive = true;
    return {
        {"GREY", {}, "GREY.JPG: No colour preview: the JPG is not a baseline colour JPEG."},
        {"PROGRESSIVE", fixtures::encodeJpeg(fixtures::renderScene(640, 424), progressive),
         "PROGRESSIVE.JPG: No colour preview: the JPG is not a baseline colour JPEG."},
        // Cut off in the middle of its entropy-coded data; the file still
        // ends with an end marker, so its EXIF reads as usual.
        {"CUT", std::vector<uint8_t>(camera.begin(), camera.begin() + static_cast<std::ptrdiff_t>(camera.size() / 2)),
         "CUT.JPG: No colour preview: the JPG is damaged."},
    };
}

// The files of the tests, each made the first time a test asks for it: a
// pair with the camera's full-size JPEG converted without -e, with -e, -e -p
// and -e -z; a camera DNG with its JPG beside it repaired with and without
// -e, and one without a JPG; pairs whose JPG cannot be a preview, converted
// with and without -e.
class PreviewFiles {
public:
    PreviewFiles() {
        fs::create_directories(root_ / "prog");
        fs::create_directories(in_);
        fs::create_directories(camera_);
        fixtures::PairSpec pair;
        pair.jpeg.picture = fixtures::cameraPictureJpeg();
        EXPECT_TRUE(fixtures::writePair(in_, "L1000001", pair));
        EXPECT_TRUE(testsupport::writeBytes(camera_ / "L1000002.DNG", repairtest::defaultCameraDng()));
        // The JPG beside it is found whatever the case of its extension.
        pair.writeRaw = false;
        EXPECT_TRUE(fixtures::writePair(camera_, "L1000002", pair));
        fs::rename(camera_ / "L1000002.JPG", camera_ / "L1000002.jpg");
        EXPECT_TRUE(testsupport::writeBytes(camera_ / "L1000003.DNG", repairtest::defaultCameraDng()));
    }

    [[nodiscard]] const fs::path& cameraJpg() const { return jpg_; }

    // The DNG of a set of options: plain, e, ep, ez for the pair; repair and
    // repair-e for the camera DNG with a JPG, repair-nojpg for the one
    // without; bad-plain-NAME and bad-e-NAME for the pairs of badJpgs().
    [[nodiscard]] fs::path file(const std::string& set) { return made(set).second; }
    [[nodiscard]] const RunResult& run(const std::string& set) { return made(set).first; }

    // The -e files with the file of the same run without -e.
    [[nodiscard]] std::vector<std::pair<fs::path, fs::path>> withAndWithout() {
        return {{file("e"), file("plain")},
                {file("ep"), file("plain")},
                {file("ez"), file("plain")},
                {file("repair-e"), file("repair")}};
    }

private:
    using Made = std::pair<RunResult, fs::path>;

    const Made& made(const std::string& set) {
        const auto found = made_.find(set);
        if (found != made_.end()) return found->second;
        std::string input = (in_ / "L1000001").string(), name = "L1000001";
        std::vector<std::string> args;
        if (set == "e" || set == "ep" || set == "ez") args.push_back("-e");
        if (set == "ep") args.push_back("-p");
        if (set == "ez") args.push_back("-z");
        if (set.rfind("repair", 0) == 0) {
            name = set == "repair-nojpg" ? "L1000003" : "L1000002";
            input = (camera_ / (name + ".DNG")).string();
            if (set != "repair") args.push_back("-e");
        }
        if (set.rfind("bad-", 0) == 0) {
            name = set.substr(set.find('-', 4) + 1);
            input = (in_ / name).string();
            writeBadPair(name);
            if (set.rfind("bad-e-", 0) == 0) args.push_back("-e");
        }
        fs::create_directories(root_ / set);
        args.insert(args.begin(), {"-i", input, "-o", (root_ / set).string()});
        Made m{testsupport::runProgram(root_ / "prog", args), root_ / set / (name + ".DNG")};
        // Every run but those meant to warn goes without a word beyond the usual.
        if (set.rfind("bad-e-", 0) != 0 && set != "repair-nojpg") {
            EXPECT_EQ(m.first.exitStatus, 0) << set << "\n" << m.first.out;
            EXPECT_EQ(m.first.out.find("Error"), std::string::npos) << set << "\n" << m.first.out;
            EXPECT_EQ(m.first.out.find("No colour preview"), std::string::npos) << set << "\n" << m.first.out;
        }
        return made_.emplace(set, std::move(m)).first->second;
    }

    void writeBadPair(const std::string& name) {
        if (fs::exists(in_ / (name + ".RAW"))) return;
        for (const BadJpg& b : badJpgs()) {
            if (name != b.name) continue;
            fixtures::PairSpec badPair;
            badPair.jpeg.picture = b.picture;
            EXPECT_TRUE(fixtures::writePair(in_, b.name, badPair)) << b.name;
        }
    }

    testsupport::TempDir root_;
    fs::path in_ = root_ / "in";
    fs::path camera_ = root_ / "camera";
    fs::path jpg_ = in_ / "L1000001.JPG";
    std::map<std::string, Made> made_;
};

PreviewFiles& files() {
    static PreviewFiles made;
    return made;
}

// The directories of a written file, read back by the tests' own reader.
struct Written {
    std::vector<uint8_t> bytes;
    dngcheck::FileDirectory ifd0;
    std::vector<dngcheck::FileDirectory> subIfds;

    explicit Written(const fs::path& file) : bytes(fileBytes(file)) {
        const io::ByteReader f(bytes);
        ifd0 = dngcheck::readDirectory(f, 8);
        if (ifd0.entries.count(tag::SubIFDs) == 0) return;
        for (uint32_t at : dngcheck::longs(ifd0.entries.at(tag::SubIFDs).data))
            subIfds.push_back(dngcheck::readDirectory(f, at));
    }
    [[nodiscard]] std::vector<uint8_t> strip(const dngcheck::FileDirectory& dir) const {
        const io::ByteReader f(bytes);
        return f.bytes(dngcheck::value(dir, tag::StripOffsets), dngcheck::value(dir, tag::StripByteCounts))
            .value_or(std::vector<uint8_t>{});
    }
};

// The entries of a preview this program renders: sRGB, and the program as
// its maker, with no time of rendering.
void expectOurPreview(const dngcheck::FileDirectory& dir) {
    EXPECT_EQ(dngcheck::firstUnsigned(dir, tag::PreviewColorSpace), 2u) << "sRGB";
    EXPECT_EQ(dir.entries.at(tag::PreviewApplicationName).data, bytesOf("ambertide"));
    EXPECT_EQ(dir.entries.count(tag::PreviewApplicationVersion), 1u);
    EXPECT_EQ(dir.entries.count(tag::PreviewDateTime), 0u);
}

// The medium preview: a baseline JPEG of 1024 pixels on the long side in
// the camera picture's aspect ratio, close to the camera's picture.
void expectMediumPreview(const Written& w, const dngcheck::FileDirectory& medium,
                         const codec::RgbImage& cameraAtOneEighth) {
    EXPECT_EQ(dngcheck::firstUnsigned(medium, tag::NewSubFileType), 1u);
    EXPECT_EQ(dngcheck::firstUnsigned(medium, tag::ImageWidth), 1024u);
    EXPECT_EQ(dngcheck::firstUnsigned(medium, tag::ImageLength), 689u) << "1024 x 2634 / 3916, rounded";
    EXPECT_EQ(dngcheck::firstUnsigned(medium, tag::Compression), 7u);
    EXPECT_EQ(dngcheck::firstUnsigned(medium, tag::PhotometricInterpretation), 6u);
    EXPECT_EQ(medium.entries.at(tag::YCbCrSubSampling).data, (std::vector<uint8_t>{2, 0, 2, 0})) << "4:2:0";
    expectOurPreview(medium);
    const std::vector<uint8_t> stream = w.strip(medium);
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[3], 0xDB) << "no JFIF or Exif segment before the tables";
    const codec::JpegDecodeResult got = codec::decodeJpegScaled(stream.data(), stream.size(), 1);
    ASSERT_EQ(got.status, codec::JpegDecodeStatus::Ok);
    ASSERT_EQ(got.image.width, 1024u);
    ASSERT_EQ(got.image.height, 689u);
    // Against the camera's picture at an eighth (490 x 330), sampled at the
    // same places: a preview of the same picture differs by a few levels.
    double sum = 0;
    size_t n = 0;
    for (uint32_t y = 8; y + 8 < cameraAtOneEighth.height; y += 16)
        for (uint32_t x = 8; x + 8 < cameraAtOneEighth.width; x += 16)
            for (uint32_t c = 0; c < 3; ++c, ++n) {
                const uint32_t mx = uint32_t((x + 0.5) * 1024 / cameraAtOneEighth.width);
                const uint32_t my = uint32_t((y + 0.5) * 689 / cameraAtOneEighth.height);
                sum += std::abs(int(got.image.pixels[(size_t(my) * 1024 + mx) * 3 + c]) -
                                int(cameraAtOneEighth.pixels[(size_t(y) * cameraAtOneEighth.width + x) * 3 + c]));
            }
    EXPECT_LT(sum / double(n), 6.0) << "mean difference in levels";
}

TEST(ColourPreview, TheMediumPreviewAndTheCameraJpegInSubIfdsAndTheColourThumbnailInIfd0) {
    const std::vector<uint8_t> stream = withoutExifSegment(fileBytes(files().cameraJpg()));
    const codec::JpegDecodeResult eighth = codec::decodeJpegScaled(stream.data(), stream.size(), 8);
    ASSERT_EQ(eighth.status, codec::JpegDecodeStatus::Ok);
    for (const char* set : {"e", "ep", "ez", "repair-e"}) {
        SCOPED_TRACE(set);
        const Written w(files().file(set));
        // IFD0: the thumbnail, 256 pixels wide at the JPEG's 3916 x 2634.
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::NewSubFileType), 1u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::ImageWidth), 256u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::ImageLength), 172u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::PhotometricInterpretation), 2u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::Compression), 1u);
        EXPECT_EQ(w.strip(w.ifd0).size(), 256u * 172u * 3u);
        expectOurPreview(w.ifd0);
        ASSERT_EQ(w.subIfds.size(), 3u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.subIfds[0], tag::NewSubFileType), 0u) << "the raw image first";
        expectMediumPreview(w, w.subIfds[1], eighth.image);
        const dngcheck::FileDirectory& jpeg = w.subIfds[2];
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::NewSubFileType), 1u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::ImageWidth), 3916u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::ImageLength), 2634u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::Compression), 7u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::PhotometricInterpretation), 6u);
        EXPECT_EQ(jpeg.entries.at(tag::YCbCrSubSampling).data, (std::vector<uint8_t>{2, 0, 1, 0})) << "4:2:2";
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::PreviewColorSpace), 2u) << "sRGB";
        EXPECT_EQ(jpeg.entries.count(tag::PreviewApplicationName), 0u) << "the camera made it";
        EXPECT_EQ(w.strip(jpeg), stream) << "the camera's JPEG but its Exif segment";
        // A reader that knows no preview tag still reads every file.
        EXPECT_EQ(w.ifd0.entries.at(tag::DNGBackwardVersion).data,
                  std::string(set) == "repair-e" ? (std::vector<uint8_t>{1, 0, 0, 0}) : (std::vector<uint8_t>{1, 4, 0, 0}));
    }
    EXPECT_EQ(fileBytes(files().file("ep")), fileBytes(files().file("e")))
        << "with -e, -p adds nothing: the colour thumbnail takes the grey one's place";
    // The camera made its JPEG when it took the picture.
    EXPECT_EQ(Written(files().file("e")).subIfds.at(2).entries.at(tag::PreviewDateTime).data,
              bytesOf("2007-06-14T15:42:07"));

    // A repair gives the camera's 320 x 240 thumbnail (a 4:3 picture of a
    // 3:2 frame) up for the colour one; the raw codes stay.
    const Written plain(files().file("repair")), e(files().file("repair-e"));
    EXPECT_EQ(dngcheck::firstUnsigned(plain.ifd0, tag::ImageWidth), 320u);
    EXPECT_EQ(e.strip(e.subIfds.at(0)), plain.strip(plain.subIfds.at(0)));
    EXPECT_EQ(e.strip(e.ifd0), Written(files().file("e")).strip(Written(files().file("e")).ifd0))
        << "the thumbnail of the same JPG, as in a conversion";
}

TEST(ColourPreview, TheDngSdkIsSilentOnEveryFile) {
    const fs::path sdk = testsupport::dngValidatePath();
    if (sdk.empty()) GTEST_SKIP() << "dng_validate not found at ../shared/tools/dng_validate nor on PATH";
    for (const auto& [file, plain] : files().withAndWithout()) {
        const RunResult run = testsupport::runCommand({sdk.string(), file.string()});
        EXPECT_EQ(run.exitStatus, 0) << file << ": " << run.out << run.err;
        EXPECT_EQ(clitest::linesWith(run.err, "***"), std::set<std::string>{}) << file;
    }
}

TEST(ColourPreview, ExiftoolFindsNoFaultTheFileWithoutItLacks) {
    if (const auto tool = clitest::missingTool({"exiftool"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    auto warnings = [](const fs::path& file) {
        const RunResult run = testsupport::runCommand({"exiftool", "-validate", "-warning", "-a", file.string()});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return clitest::linesWith(run.out, "Warning");
    };
    for (const auto& [file, plain] : files().withAndWithout()) {
        SCOPED_TRACE(file.string());
        const auto without = warnings(plain);
        for (const std::string& line : warnings(file)) {
            if (line.find("Validate") != std::string::npos) continue;  // the count
            EXPECT_EQ(without.count(line), 1u) << line;
        }
    }
}

TEST(ColourPreview, ExiftoolExtractsAJpegThatDecodesToTheCameraPicture) {
    if (const auto tool = clitest::missingTool({"exiftool"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    const std::vector<uint8_t> camera = fileBytes(files().cameraJpg());
    const codec::JpegDecodeResult want = codec::decodeJpegScaled(camera.data(), camera.size(), 1);
    ASSERT_EQ(want.status, codec::JpegDecodeStatus::Ok);
    ASSERT_EQ(want.image.width, 3916u);
    // exiftool names the SubIFDs' pictures by their place: the one after the
    // raw image PreviewImage (the medium one), the next JpgFromRaw.
    for (const char* set : {"e", "ez", "repair-e"}) {
        SCOPED_TRACE(set);
        const RunResult run = testsupport::runCommand({"exiftool", "-b", "-JpgFromRaw", files().file(set).string()});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<uint8_t> extracted(run.out.begin(), run.out.end());
        const codec::JpegDecodeResult got = codec::decodeJpegScaled(extracted.data(), extracted.size(), 1);
        ASSERT_EQ(got.status, codec::JpegDecodeStatus::Ok) << extracted.size() << " bytes";
        EXPECT_EQ(got.image.width, want.image.width);
        EXPECT_EQ(got.image.height, want.image.height);
        EXPECT_TRUE(got.image.pixels == want.image.pixels);
    }
}

TEST(ColourPreview, Exiv2ListsTheThumbnailTheMediumPreviewAndTheCameraJpeg) {
    if (const auto tool = clitest::missingTool({"exiv2"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    for (const char* set : {"e", "ez", "repair-e"}) {
        const RunResult run = testsupport::runCommand({"exiv2", "-pp", files().file(set).string()});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(clitest::linesWith(run.out, "Preview ").size(), 3u) << run.out;
        for (const char* size : {" 256x172 pixels", " 1024x689 pixels", " 3916x2634 pixels"})
            EXPECT_EQ(clitest::linesWith(run.out, size).size(), 1u) << set << ": " << size << "\n" << run.out;
    }
}

// LibRaw (and the dcraw it grew from) takes the largest preview, the
// camera's own picture, as the file's thumbnail.
TEST(ColourPreview, LibRawTakesTheCameraJpegAsTheThumbnail) {
    if (const auto tool = clitest::missingTool({"raw-identify"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    for (const char* set : {"e", "repair-e"}) {
        const RunResult run = testsupport::runCommand({"raw-identify", "-v", files().file(set).string()});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(clitest::linesWith(run.out, "Thumb size:  3916 x 2634").size(), 1u) << set << "\n" << run.out;
    }
}

// libopenraw (so Xfce's thumbnailer) takes the smallest preview at least as
// large as the size asked: the colour thumbnail up to 256 pixels, the medium
// preview up to 1024, the camera's picture above; a file without -e has no
// thumbnail for it.
TEST(ColourPreview, LibopenrawTakesTheMediumPreviewForMediumSizes) {
#ifndef AMBERTIDE_OPENRAW_THUMBNAIL
    GTEST_SKIP() << "libopenraw-dev was not found when the tests were built (scripts/install-deps.sh)";
#else
    const auto thumbnails = [](const std::string& set) {
        const RunResult run = testsupport::runCommand(
            {AMBERTIDE_OPENRAW_THUMBNAIL, files().file(set).string(), "128", "256", "512", "1024", "2048"});
        EXPECT_EQ(run.exitStatus, 0) << set << ": " << run.err;
        return run.out;
    };
    const std::string withPreviews = "128: 256x172\n256: 256x172\n512: 1024x689\n1024: 1024x689\n2048: 3916x2634\n";
    EXPECT_EQ(thumbnails("e"), withPreviews);
    EXPECT_EQ(thumbnails("repair-e"), withPreviews);
    EXPECT_EQ(thumbnails("plain"), "128: none\n256: none\n512: none\n1024: none\n2048: none\n");
#endif
}

TEST(ColourPreview, LibRawReadsTheSameRawPixelsAsWithoutIt) {
    if (const auto tool = clitest::missingTool({"unprocessed_raw"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    auto decoded = [](const fs::path& file) {
        const fs::path out = file.string() + ".tiff";
        fs::remove(out);
        const RunResult run = testsupport::runCommand({"unprocessed_raw", "-q", "-T", file.string()});
        EXPECT_EQ(run.exitStatus, 0) << file << ": " << run.out << run.err;
        return testsupport::readGreyTiff(out);
    };
    for (const auto& [file, plain] : files().withAndWithout()) {
        SCOPED_TRACE(file.string());
        const auto want = decoded(plain);
        ASSERT_GT(want.samples.size(), 0u);
        EXPECT_EQ(testsupport::sampleDifference(decoded(file), want), "");
    }
}

// A JPG that cannot be a preview: one warning line, the image converted, and
// the very file a run without -e writes.
TEST(ColourPreview, AJpgOfNoUseGivesAWarningAndTheFileWithoutIt) {
    for (const BadJpg& b : badJpgs()) {
        SCOPED_TRACE(b.name);
        const RunResult& run = files().run(std::string("bad-e-") + b.name);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(clitest::linesWith(run.out, "No colour preview"), std::set<std::string>{b.warning})
            << run.out;
        EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
        EXPECT_EQ(fileBytes(files().file(std::string("bad-e-") + b.name)),
                  fileBytes(files().file(std::string("bad-plain-") + b.name)));
    }
}

TEST(ColourPreview, ARepairWithoutAJpgSaysSoAndWritesTheFileAsWithoutIt) {
    const RunResult& run = files().run("repair-nojpg");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(clitest::linesWith(run.out, "No colour preview"),
              std::set<std::string>{"L1000003.DNG: No colour preview: no JPG of the same name beside it."})
        << run.out;
    // L1000003.DNG is the same camera file as L1000002.DNG.
    EXPECT_EQ(fileBytes(files().file("repair-nojpg")), fileBytes(files().file("repair")));
}

}  // namespace
