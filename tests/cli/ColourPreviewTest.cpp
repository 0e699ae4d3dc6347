// The colour preview of option -e, through the built program and as readers
// that are not ours see it: the camera's JPEG in a SubIFD of its own, byte
// for byte but its Exif segment, the colour thumbnail in IFD0 (or the
// camera's thumbnail kept, in a repair), the DNG SDK's validator silent,
// exiftool finding no fault the file without -e lacks and extracting a
// JPEG that decodes to the camera's picture, exiv2 listing both previews,
// and LibRaw reading the same raw pixels as without -e. A JPG that cannot be
// used gives one warning line and the file of a run without -e.
#include <gtest/gtest.h>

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
    std::vector<uint8_t> out(jpg.begin(), jpg.begin() + 2);
    out.insert(out.end(), jpg.begin() + static_cast<std::ptrdiff_t>(end), jpg.end());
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

TEST(ColourPreview, TheCameraJpegInItsOwnSubIfdAndTheColourThumbnailInIfd0) {
    const std::vector<uint8_t> stream = withoutExifSegment(fileBytes(files().cameraJpg()));
    for (const char* set : {"e", "ep", "ez"}) {
        SCOPED_TRACE(set);
        const Written w(files().file(set));
        // IFD0: the thumbnail, 256 pixels wide at the JPEG's 3916 x 2634.
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::NewSubFileType), 1u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::ImageWidth), 256u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::ImageLength), 172u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::PhotometricInterpretation), 2u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.ifd0, tag::Compression), 1u);
        EXPECT_EQ(w.strip(w.ifd0).size(), 256u * 172u * 3u);
        ASSERT_EQ(w.subIfds.size(), 2u);
        EXPECT_EQ(dngcheck::firstUnsigned(w.subIfds[0], tag::NewSubFileType), 0u) << "the raw image first";
        const dngcheck::FileDirectory& jpeg = w.subIfds[1];
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::NewSubFileType), 1u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::ImageWidth), 3916u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::ImageLength), 2634u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::Compression), 7u);
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::PhotometricInterpretation), 6u);
        EXPECT_EQ(jpeg.entries.at(tag::YCbCrSubSampling).data, (std::vector<uint8_t>{2, 0, 1, 0})) << "4:2:2";
        EXPECT_EQ(dngcheck::firstUnsigned(jpeg, tag::PreviewColorSpace), 2u) << "sRGB";
        EXPECT_EQ(w.strip(jpeg), stream) << "the camera's JPEG but its Exif segment";
    }
    EXPECT_EQ(fileBytes(files().file("ep")), fileBytes(files().file("e")))
        << "with -e, -p adds nothing: the colour thumbnail takes the grey one's place";

    // A repair keeps the camera's 320 x 240 thumbnail and adds the JPEG.
    const Written plain(files().file("repair")), e(files().file("repair-e"));
    EXPECT_EQ(dngcheck::firstUnsigned(e.ifd0, tag::ImageWidth), 320u);
    EXPECT_EQ(e.strip(e.ifd0), plain.strip(plain.ifd0));
    ASSERT_EQ(e.subIfds.size(), 2u);
    EXPECT_EQ(e.strip(e.subIfds[0]), plain.strip(plain.subIfds.at(0)));
    EXPECT_EQ(e.strip(e.subIfds[1]), stream);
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
    for (const char* set : {"e", "ez", "repair-e"}) {
        SCOPED_TRACE(set);
        const RunResult run = testsupport::runCommand({"exiftool", "-b", "-PreviewImage", files().file(set).string()});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<uint8_t> extracted(run.out.begin(), run.out.end());
        const codec::JpegDecodeResult got = codec::decodeJpegScaled(extracted.data(), extracted.size(), 1);
        ASSERT_EQ(got.status, codec::JpegDecodeStatus::Ok) << extracted.size() << " bytes";
        EXPECT_EQ(got.image.width, want.image.width);
        EXPECT_EQ(got.image.height, want.image.height);
        EXPECT_TRUE(got.image.pixels == want.image.pixels);
    }
}

TEST(ColourPreview, Exiv2ListsTheJpegPreviewAndTheThumbnail) {
    if (const auto tool = clitest::missingTool({"exiv2"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    for (const auto& [set, thumbnail] : std::vector<std::pair<std::string, std::string>>{
             {"e", "256x172"}, {"repair-e", "320x240"}}) {
        const RunResult run = testsupport::runCommand({"exiv2", "-pp", files().file(set).string()});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const auto previews = clitest::linesWith(run.out, "Preview ");
        EXPECT_EQ(previews.size(), 2u) << run.out;
        EXPECT_EQ(clitest::linesWith(run.out, " " + thumbnail + " pixels").size(), 1u) << run.out;
        EXPECT_EQ(clitest::linesWith(run.out, " 3916x2634 pixels").size(), 1u) << run.out;
    }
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
