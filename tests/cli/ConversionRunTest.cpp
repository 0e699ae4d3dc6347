// The conversion run of one RAW+JPEG pair, in process: which files it reads,
// the per-image values, the error lines and what lands in the DNG.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "cli/ImageRuns.h"
#include "dng/DngFileCheck.h"
#include "testdata/M8Pair.h"
#include "dng/TestLensDb.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

constexpr uint16_t kBlackLevel = 50714;
constexpr uint16_t kLensModel = 42036;

// The directories of a written DNG, read back independently of the writer.
struct WrittenDng {
    std::vector<uint8_t> bytes;
    dngcheck::FileDirectory ifd0, exif;

    explicit WrittenDng(const fs::path& file) {
        EXPECT_TRUE(io::readWholeFile(file.string(), bytes)) << file;
        const io::ByteReader f(bytes);
        ifd0 = dngcheck::readDirectory(f, 8);
        exif = dngcheck::readDirectory(f, dngcheck::value(ifd0, 34665));
    }
    static std::string text(const std::vector<uint8_t>& bytes, const dngcheck::FileDirectory& d, uint16_t tag) {
        auto it = d.entries.find(tag);
        if (it == d.entries.end()) return "(absent)";
        const auto& e = it->second;
        const io::ByteReader f(bytes);
        auto v = e.count <= 4 ? std::optional<std::vector<uint8_t>>(e.fieldBytes) : f.bytes(e.field, e.count);
        std::string s(v->begin(), v->begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(v->size(), e.count)));
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    [[nodiscard]] std::string exifText(uint16_t tag) const { return text(bytes, exif, tag); }
};

class ConversionRun : public testing::Test {
protected:
    ConversionRun() : lenses(programDir.dir()), sensors(programDir.dir()) {
        testsupport::writeText(programDir / "lensdb.ini", testlensdb::kText);
        EXPECT_EQ(lenses.load(), DatabaseLoad::Loaded);
        cfg.inputDir = in.dir();
        cfg.outputDir = out.dir();
    }

    // A pair with a realistic f-number estimate (f/4.35) and the given
    // lens code (0 = an uncoded lens) and ISO.
    void pair(const std::string& name, uint8_t lensCode = 6, uint16_t iso = 160, bool bia = false) {
        fixtures::PairSpec setup;
        setup.exif.isoSpeedRatings = iso;
        setup.exif.makerNote.lensByte = uint8_t(lensCode << 2 | 3);
        setup.exif.makerNote.mn0311 = {-70000, 65536};
        setup.exif.makerNote.mn0312 = {-70000, 65536};
        setup.exif.makerNote.mn0313 = {285082, 65536};
        if (bia) setup.bia = fixtures::RawSpec{[](int, int) { return uint16_t(40); }, {}, 0, fixtures::kRawFileBytes};
        ASSERT_TRUE(fixtures::writePair(in.path(), name, setup));
    }

    // Converts NAME.RAW, with the worker's buffers when they are given;
    // clitest::statusOf the result.
    int convert(const std::string& name, WorkerBuffers* buffers = nullptr) {
        testing::internal::CaptureStdout();
        const ImageEntry entry{cfg.inputDir, name + ".RAW", {}};
        ImageJob job{cfg, entry, lenses, sensors, errors};
        job.buffers = buffers;
        const ImageResult result = runConversion(job);
        printed = testing::internal::GetCapturedStdout();
        return clitest::statusOf(result);
    }

    TempDir programDir, in, out;
    RunConfig cfg;
    LensDatabase lenses;
    SensorDatabase sensors;
    Console errors;
    std::string printed;
};

}  // namespace

TEST_F(ConversionRun, ReadErrorsNameTheirFileAndWriteNothing) {
    pair("NOJPG");
    fs::remove(in / "NOJPG.JPG");
    pair("NORAW");
    fs::remove(in / "NORAW.RAW");
    fixtures::PairSpec shortRaw;
    shortRaw.raw.fileBytes = 1000;
    ASSERT_TRUE(fixtures::writePair(in.path(), "SHORT", shortRaw));

    const struct {
        const char* name;
        int status;
        const char* line;
    } cases[] = {
        {"NOJPG", 10, "NOJPG.JPG: Error #0010: Unable to find JPG file.\n"},
        {"NORAW", 6, "NORAW.RAW: Error #0006: Unable to find RAW file.\n"},
        {"SHORT", 8, "SHORT.RAW: Error #0008: Damaged RAW file.\n"},
    };
    // Read whole (as with -z) or streamed into the DNG, the image's read
    // errors are the same.
    for (const bool holdWhole : {false, true}) {
        cfg.write.compress = holdWhole;
        for (const auto& c : cases) {
            EXPECT_EQ(convert(c.name), c.status) << c.name << (holdWhole ? ", held whole" : ", streamed");
            EXPECT_EQ(printed, c.line);
        }
    }
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(ConversionRun, DarkFrameIsUsedOnlyWithBlackLevelAndOnlyForItsImage) {
    pair("WITHBIA", 6, 640, true);
    pair("NOBIA", 6, 640);

    cfg.blackLevelSet = true;
    cfg.sensorFix = false;
    EXPECT_EQ(convert("WITHBIA"), 0);
    EXPECT_EQ(WrittenDng(out / "WITHBIA.DNG").ifd0.entries.at(kBlackLevel).field, 0u);

    EXPECT_EQ(convert("NOBIA"), 0);
    EXPECT_EQ(WrittenDng(out / "NOBIA.DNG").ifd0.entries.at(kBlackLevel).field, 368u)
        << "92 at ISO 640: the next image starts from the defaults";

    // Without -b the .BIA file is not looked at and no black level is written.
    cfg.blackLevelSet = false;
    EXPECT_EQ(convert("WITHBIA"), 0);
    EXPECT_EQ(WrittenDng(out / "WITHBIA.DNG").ifd0.entries.count(kBlackLevel), 0u);
    EXPECT_EQ(printed, "");
}

TEST_F(ConversionRun, UnreadableDarkFrameIsReportedWithoutName) {
    pair("BADBIA");
    fs::create_directory(in / "BADBIA.BIA");  // there, but not a file the reader can open
    cfg.blackLevelSet = true;
    EXPECT_EQ(convert("BADBIA"), 16);
    EXPECT_EQ(printed, "Error #0016: Damaged BIA file.\n");
    EXPECT_FALSE(fs::exists(out / "BADBIA.DNG"));
}

TEST_F(ConversionRun, LensOverrideOnlyForAnUncodedLens) {
    pair("UNCODED", 0);
    pair("CODED", 6);
    cfg.lensFix = true;
    cfg.lensOverride = "010011";
    EXPECT_EQ(convert("UNCODED"), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(WrittenDng(out / "UNCODED.DNG").exifText(kLensModel), "Summilux-M 1:1.4/35");
    EXPECT_EQ(convert("CODED"), 0);
    EXPECT_EQ(WrittenDng(out / "CODED.DNG").exifText(kLensModel), "Summicron-M 1:2/50");

    // No value after -l: a warning, and the DNG without lens data.
    cfg.lensOverride.clear();
    EXPECT_EQ(convert("UNCODED"), 0);
    EXPECT_EQ(printed, "Error #0013: Lens could not be detected.\n");
    EXPECT_EQ(WrittenDng(out / "UNCODED.DNG").exifText(kLensModel), "(absent)");
}

// With -v the lens step tells the code it looked up and what the database
// gave; without -v it says nothing.
TEST_F(ConversionRun, VerboseTellsTheLensCodeAndWhatTheDatabaseGave) {
    pair("CODED", 6);      // 000110 is in the database
    pair("UNKNOWN", 43);   // 101011 is not
    pair("UNCODED", 0);
    cfg.lensFix = true;
    cfg.verbose = true;
    const struct {
        const char* name;
        const char* override;
        const char* line;
    } cases[] = {
        {"CODED", "", "Lens code 000110: Leica Camera AG Summicron-M 1:2/50.\n"},
        {"UNKNOWN", "", "Lens code 101011 is not in lensdb.ini.\n"},
        {"UNCODED", "010011", "Lens code 010011: Leica Camera AG Summilux-M 1:1.4/35.\n"},
        {"UNCODED", "110011", "Lens code 110011 is not in lensdb.ini.\n"},
    };
    for (const auto& c : cases) {
        cfg.lensOverride = c.override;
        EXPECT_EQ(convert(c.name), 0);
        // Right after the reading steps, before the DNG is written.
        const std::string expected = "Reading " + std::string(c.name) + ".RAW...Done!\n" + c.line;
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    }
    cfg.verbose = false;
    EXPECT_EQ(convert("CODED"), 0);
    EXPECT_EQ(printed, "");
}

TEST_F(ConversionRun, EmptyOutputFolderWritesBesideTheRawFile) {
    pair("HERE");
    clitest::WorkingFolder cwd(in.path());
    cfg.inputDir.clear();
    cfg.outputDir.clear();
    EXPECT_EQ(convert("HERE"), 0);
    EXPECT_TRUE(fs::exists(in / "HERE.DNG"));
}

TEST_F(ConversionRun, UnwritableOutputIsReportedAndTheRunGoesOn) {
    pair("L1000001");
    cfg.outputDir = out.dir() + "missing/";
    EXPECT_EQ(convert("L1000001"), 20);
    // The system's reason closes the line.
#ifdef _WIN32  // Windows words the reason in its own way
    EXPECT_NE(printed.find("L1000001.DNG: Error #0020: Unable to write DNG file: "), std::string::npos);
#else
    EXPECT_EQ(printed, "L1000001.DNG: Error #0020: Unable to write DNG file: " + cfg.outputDir +
                           "L1000001.DNG: No such file or directory.\n");
#endif
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(ConversionRun, TooManyImagesForDarkFieldCreationEndsWithoutDng) {
    pair("L1000001");
    cfg.sensorFix = cfg.darkFieldCreate = true;
    cfg.images = clitest::entriesIn(cfg.inputDir, {"L1000001.RAW", "L1000002.RAW"});
    EXPECT_EQ(convert("L1000001"), 15);
    EXPECT_NE(printed.find("Error #0015: Too many images for creating sensor level reference.\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_FALSE(fs::exists(programDir / "sensdb.ini"));
}

TEST(ConversionProgram, FailedWriteLeavesNoFileAndTheNextImageIsConverted) {
    // As root, permissions do not stop a write; a folder standing where the
    // DNG should go does: the finished temporary file cannot be renamed.
    TempDir programDir, in;
    for (const char* name : {"L1000001", "L1000002"}) ASSERT_TRUE(fixtures::writePair(in.path(), name, {}));
    fs::create_directory(in / "L1000001.DNG");
    const auto run = clitest::runAmbertide(programDir.path(), {"-i", in.dir(), "-r"}, {});
    EXPECT_EQ(run.exitStatus, 20);
#ifdef _WIN32  // Windows words the reason in its own way
    EXPECT_NE(run.out.find("L1000001.DNG: Error #0020: Unable to write DNG file: "), std::string::npos);
#else
    EXPECT_NE(run.out.find("L1000001.DNG: Error #0020: Unable to write DNG file: " + in.dir() +
                           "L1000001.DNG: Is a directory.\n"),
              std::string::npos)
        << run.out;
#endif
    EXPECT_TRUE(fs::is_directory(in / "L1000001.DNG"));
    EXPECT_TRUE(fs::is_regular_file(in / "L1000002.DNG"));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(in.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"L1000001.RAW", "L1000001.JPG", "L1000001.DNG", "L1000002.RAW",
                                            "L1000002.JPG", "L1000002.DNG"}))
        << "no temporary file is left";
}

// A conversion that holds its image whole (here with -z) reads it into the
// worker's image buffer and its tiles into the worker's tile streams, and
// gives both back with their room, so that the worker's next image finds its
// pages there and is written exactly as in buffers of its own; a conversion
// that streams its image leaves them alone.
TEST_F(ConversionRun, TheWorkersBuffersAreLentAndComeBackWithTheirRoom) {
    for (const char* name : {"L1000001", "L1000002"}) {
        fixtures::PairSpec setup;
        const int k = name[7] - '0';
        setup.raw.image = [k](int row, int col) { return uint16_t(300 + (row * k + col * 5) % 2000); };
        ASSERT_TRUE(fixtures::writePair(in.path(), name, setup));
    }
    cfg.write.compress = true;
    ASSERT_EQ(convert("L1000002"), 0) << printed;
    std::vector<uint8_t> alone;
    ASSERT_TRUE(io::readWholeFile((out / "L1000002.DNG").string(), alone));
    fs::remove(out / "L1000002.DNG");

    WorkerBuffers buffers;
    const auto streamsAt = [&buffers] {
        std::vector<const uint8_t*> at;
        for (const std::vector<uint8_t>& stream : buffers.tiles) at.push_back(stream.data());
        return at;
    };
    ASSERT_EQ(convert("L1000001", &buffers), 0) << printed;
    ASSERT_GE(buffers.image.capacity(), size_t(3968) * 2646);
    ASSERT_EQ(buffers.tiles.size(), size_t(166)) << "one stream for each tile of 3968 x 16";
    const uint16_t* kept = buffers.image.data();
    ASSERT_EQ(convert("L1000002", &buffers), 0) << printed;
    EXPECT_EQ(buffers.image.data(), kept) << "the second image got a new buffer";
    std::vector<uint8_t> afterAnother;
    ASSERT_TRUE(io::readWholeFile((out / "L1000002.DNG").string(), afterAnother));
    EXPECT_TRUE(afterAnother == alone) << "the image read into the kept buffers was written otherwise";
    // The same image once more: every tile fits the stream it had.
    const std::vector<const uint8_t*> streams = streamsAt();
    cfg.refresh = true;
    ASSERT_EQ(convert("L1000002", &buffers), 0) << printed;
    EXPECT_EQ(streamsAt(), streams) << "tiles got new streams";
    ASSERT_TRUE(io::readWholeFile((out / "L1000002.DNG").string(), afterAnother));
    EXPECT_TRUE(afterAnother == alone);

    cfg.write.compress = false;
    ASSERT_EQ(convert("L1000001", &buffers), 0) << printed;
    EXPECT_EQ(buffers.image.data(), kept);
    EXPECT_EQ(streamsAt(), streams) << "a streamed image touched the tile streams";
}
