// Files written with -z against the same files written without it, as
// readers that are not ours see them: LibRaw (unprocessed_raw: the raw values
// as stored) and dcraw (-D -4: totally raw, 16 bits) must give the same
// pixels, the DNG SDK's validator must accept the file, exiftool must find no
// fault that the uncompressed file does not have, and raw-identify must see
// the same image. Conversions cover scenes from smooth to random, flat
// frames and damaged samples above 14 bits; the frame's 2646 rows are no
// multiple of the 16-row tiles, nor are the 2638 of a camera DNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "RepairSupport.h"
#include "support/GreyImage.h"
#include "support/TestSupport.h"
#include "testdata/M8Pair.h"
#include "testdata/Scenes.h"
#include "testdata/SensorDatabaseText.h"

namespace fs = std::filesystem;
using testsupport::RunResult;

namespace {

struct SceneCase {
    const char* name;
    fixtures::ImageFill fill;
};

// A RAW file damaged in the way that matters here: samples of any 16-bit
// value, so the encoder must leave the camera's 14 bits.
uint16_t damagedSample(int row, int col) {
    const uint16_t value = fixtures::sceneValue(fixtures::Scene::UniformNoise, row, col);
    return (row + col) % 5 == 0 ? uint16_t(value | 0xC000) : value;
}

// Same-colour neighbours alternating between 0 and 16383 in both directions:
// no prediction helps, and the coded samples would take more bytes than the
// samples themselves.
uint16_t alternatingSample(int row, int col) { return (col / 2 + row) % 2 != 0 ? 16383 : 0; }

// A scene with one damaged sample above 14 bits: 16-bit precision for its
// tile alone.
uint16_t oneHighSample(int row, int col) {
    return row == 1000 && col == 1000 ? 20000 : fixtures::sceneValue(fixtures::Scene::PhotonNoise, row, col);
}

const std::vector<SceneCase>& sceneCases() {
    static const std::vector<SceneCase> cases = {
        {"SMOOTH", fixtures::sceneFill(fixtures::Scene::Smooth)},
        {"PHOTON", fixtures::sceneFill(fixtures::Scene::PhotonNoise)},
        {"RANDOM", fixtures::sceneFill(fixtures::Scene::UniformNoise)},
        {"ZERO", fixtures::sceneFill(fixtures::Scene::Zero)},
        {"FULL", fixtures::sceneFill(fixtures::Scene::Full)},
        {"DAMAGED", damagedSample},
        {"ALTERNATING", alternatingSample},
        {"ONEHIGH", oneHighSample},
    };
    return cases;
}

// One file written without -z and the same written with it.
struct FilePair {
    std::string name;
    fs::path plain, compressed;
    bool storedAsIs = false;  // the compressed image would be larger: -z wrote the plain file
};

// A hand-edited sensdb.ini whose negative levels raise a white frame above
// 14 bits (by 40 to 60, dithered).
std::string negativeLevels() {
    return fixtures::sensorSection(fixtures::kPairSerialNumber, {}, 4000,
                                   [](int x) { return "-" + std::to_string(40 + x % 21) + ".5"; });
}

// The pairs converted with and without -z (the last behind a preview, -p),
// and a camera DNG repaired with and without -z. Made once per test program.
class CompressedFiles {
public:
    CompressedFiles() {
        const fs::path program = root_ / "prog", in = root_ / "in";
        fs::create_directories(program);
        fs::create_directories(in);
        for (const SceneCase& c : sceneCases()) {
            fixtures::PairSpec pair;
            pair.raw.image = c.fill;
            EXPECT_TRUE(fixtures::writePair(in, c.name, pair)) << c.name;
        }
        testsupport::writeText(program / "sensdb.ini", negativeLevels());
        // Behind a preview the raw image moves to the SubIFD: one scene shows that.
        const fs::path photon = in / "PHOTON", white = in / "FULL";
        const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
            {"plain", {"-i", in.string()}},
            {"z", {"-i", in.string(), "-z"}},
            {"p", {"-i", photon.string(), "-p"}},
            {"pz", {"-i", photon.string(), "-p", "-z"}},
            {"s", {"-i", white.string(), "-s"}},
            {"sz", {"-i", white.string(), "-s", "-z"}}};
        for (const auto& [set, options] : sets) {
            fs::create_directories(root_ / set);
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-o", (root_ / set).string()});
            const RunResult run = testsupport::runProgram(program, args);
            EXPECT_EQ(run.exitStatus, 0) << set << "\n" << run.out;
            EXPECT_EQ(run.out.find("Error"), std::string::npos) << set << "\n" << run.out;
        }
        for (const SceneCase& c : sceneCases()) {
            const std::string file = std::string(c.name) + ".DNG";
            conversions_.push_back({c.name, root_ / "plain" / file, root_ / "z" / file,
                                    std::string(c.name) == "ALTERNATING"});
        }
        conversions_.push_back({"PHOTON -p", root_ / "p" / "PHOTON.DNG", root_ / "pz" / "PHOTON.DNG"});
        conversions_.push_back({"FULL -s, negative levels", root_ / "s" / "FULL.DNG", root_ / "sz" / "FULL.DNG"});

        const fs::path cameraDir = root_ / "camera";
        fs::create_directories(cameraDir / "plain");
        fs::create_directories(cameraDir / "z");
        EXPECT_TRUE(testsupport::writeBytes(cameraDir / "L1000001.DNG", repairtest::defaultCameraDng()));
        for (const bool compress : {false, true}) {
            repairtest::Options o;
            o.compress = compress;
            const fs::path out = cameraDir / (compress ? "z" : "plain");
            const auto outcome = repairtest::repair(cameraDir.string() + "/", "L1000001", out.string() + "/", o);
            EXPECT_EQ(outcome.result, 0) << outcome.out;
        }
        repair_ = {"repair", cameraDir / "plain" / "L1000001.DNG", cameraDir / "z" / "L1000001.DNG"};
    }

    // Every conversion pair and the repair.
    [[nodiscard]] std::vector<FilePair> all() const {
        std::vector<FilePair> pairs = conversions_;
        pairs.push_back(repair_);
        return pairs;
    }
    [[nodiscard]] const FilePair& repair() const { return repair_; }

private:
    testsupport::TempDir root_;
    std::vector<FilePair> conversions_;
    FilePair repair_;
};

const CompressedFiles& files() {
    static const CompressedFiles made;
    return made;
}

// The raw samples a decoder writes as a TIFF for file: command + file, its
// output found at file + suffix.
testsupport::GreyImage decoded(std::vector<std::string> command, const fs::path& file, const fs::path& output) {
    command.push_back(file.string());
    fs::remove(output);
    const RunResult run = testsupport::runCommand(command);
    EXPECT_EQ(run.exitStatus, 0) << command.front() << " " << file << ": " << run.out << run.err;
    return testsupport::readGreyTiff(output);
}

TEST(CompressedOutput, RawDecodersGiveTheSamePixels) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (const auto tool = clitest::missingTool({"unprocessed_raw", "dcraw"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    for (const FilePair& pair : files().all()) {
        SCOPED_TRACE(pair.name);
        // unprocessed_raw writes FILE.tiff beside FILE; dcraw replaces the extension.
        for (const bool dcraw : {false, true}) {
            const std::vector<std::string> command =
                dcraw ? std::vector<std::string>{"dcraw", "-D", "-4", "-T"}
                      : std::vector<std::string>{"unprocessed_raw", "-q", "-T"};
            auto outputOf = [dcraw](const fs::path& file) {
                return dcraw ? fs::path(file).replace_extension(".tiff") : fs::path(file.string() + ".tiff");
            };
            const auto plain = decoded(command, pair.plain, outputOf(pair.plain));
            const auto compressed = decoded(command, pair.compressed, outputOf(pair.compressed));
            ASSERT_GT(plain.samples.size(), 0u) << command.front();
            EXPECT_EQ(testsupport::sampleDifference(compressed, plain), "") << command.front();
        }
    }
}

TEST(CompressedOutput, TheDngSdkAcceptsTheFilesAndReadsTheSameRawSamples) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    const fs::path sdk = testsupport::dngValidatePath();
    if (sdk.empty()) GTEST_SKIP() << "dng_validate not found at ../shared/tools/dng_validate nor on PATH";
    for (const FilePair& pair : files().all()) {
        SCOPED_TRACE(pair.name);
        std::vector<testsupport::GreyImage> stage1;
        for (const fs::path& file : {pair.plain, pair.compressed}) {
            const fs::path out = file.string() + ".stage1";
            const RunResult run = testsupport::runCommand({sdk.string(), "-1", out.string(), file.string()});
            EXPECT_EQ(run.exitStatus, 0) << file << ": " << run.out << run.err;
            EXPECT_EQ(clitest::linesWith(run.err, "***"), std::set<std::string>{}) << file;
            stage1.push_back(testsupport::readGreyTiff(out.string() + ".tif"));
        }
        ASSERT_GT(stage1[0].samples.size(), 0u);
        EXPECT_EQ(testsupport::sampleDifference(stage1[1], stage1[0]), "");
    }
}

TEST(CompressedOutput, ExiftoolFindsNoFaultTheUncompressedFileLacks) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (const auto tool = clitest::missingTool({"exiftool"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    for (const FilePair& pair : files().all()) {
        SCOPED_TRACE(pair.name);
        auto warnings = [](const fs::path& file) {
            const RunResult run = testsupport::runCommand({"exiftool", "-validate", "-warning", "-a", file.string()});
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            return clitest::linesWith(run.out, "Warning");
        };
        const auto plain = warnings(pair.plain);
        for (const std::string& line : warnings(pair.compressed)) EXPECT_EQ(plain.count(line), 1u) << line;
        const RunResult compression =
            testsupport::runCommand({"exiftool", "-s", "-a", "-SubIFD:Compression", "-IFD0:Compression",
                                     pair.compressed.string()});
        EXPECT_EQ(compression.out.find("JPEG") != std::string::npos, !pair.storedAsIs) << compression.out;
    }
}

TEST(CompressedOutput, RawIdentifySeesTheSameImage) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (const auto tool = clitest::missingTool({"raw-identify"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    for (const FilePair& pair : files().all()) {
        SCOPED_TRACE(pair.name);
        std::vector<std::set<std::string>> seen;
        for (const fs::path& file : {pair.plain, pair.compressed}) {
            const RunResult run = testsupport::runCommand({"raw-identify", "-v", file.string()});
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            std::set<std::string> lines;
            for (const char* what : {"Full size:", "Image size:", "Output size:", "Filter pattern:", "Raw colors:",
                                     "Camera:"}) {
                const auto found = clitest::linesWith(run.out, what);
                EXPECT_EQ(found.size(), 1u) << what << "\n" << run.out;
                lines.insert(found.begin(), found.end());
            }
            const auto thumb = clitest::linesWith(run.out, "Thumb size:");  // with a preview
            lines.insert(thumb.begin(), thumb.end());
            seen.push_back(lines);
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

// -z never makes a file larger: an image whose tiles would take more bytes
// than its samples is written exactly as without -z; every other is smaller.
TEST(CompressedOutput, IsNeverLargerThanTheFileWithoutIt) {
    for (const FilePair& pair : files().all()) {
        SCOPED_TRACE(pair.name);
        const auto plain = fs::file_size(pair.plain), compressed = fs::file_size(pair.compressed);
        if (pair.storedAsIs) {
            EXPECT_TRUE(testsupport::readText(pair.compressed) == testsupport::readText(pair.plain));
        } else {
            EXPECT_LT(compressed, plain);
        }
    }
}

// What libtiff's tiffdump lists in the raw directory (IFD0, or the SubIFD
// behind a preview) and in IFD0 of a file.
struct Directories {
    std::string ifd0, raw;
};

Directories dumped(const fs::path& file) {
    const RunResult ifd0 = testsupport::runCommand({"tiffdump", file.string()});
    EXPECT_EQ(ifd0.exitStatus, 0) << ifd0.err;
    const auto pointer = clitest::linesWith(ifd0.out, "SubIFD (330) LONG (4) 1<");
    if (pointer.empty()) return {ifd0.out, ifd0.out};
    const std::string& line = *pointer.begin();
    const std::string offset = line.substr(line.find('<') + 1, line.find('>') - line.find('<') - 1);
    const RunResult sub = testsupport::runCommand({"tiffdump", "-o", offset, file.string()});
    EXPECT_EQ(sub.exitStatus, 0) << sub.err;
    return {ifd0.out, sub.out};
}

// The tiles are the full width and 16 rows long; the preview stays one
// uncompressed strip.
TEST(CompressedOutput, TheRawDirectoryHoldsTilesInPlaceOfItsStrip) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (const auto tool = clitest::missingTool({"tiffdump"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    struct Case {
        fs::path file;
        uint32_t width;
        size_t tiles;
        bool preview;
    } cases[] = {
        {files().all().front().compressed, 3968, 166, false},
        {files().all()[sceneCases().size()].compressed, 3968, 166, true},
        {files().repair().compressed, 3920, 165, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const Directories d = dumped(c.file);
        for (const std::string& line :
             {std::string("Compression (259) SHORT (3) 1<7>"),
              "TileWidth (322) LONG (4) 1<" + std::to_string(c.width) + ">",
              std::string("TileLength (323) LONG (4) 1<16>"),
              "TileOffsets (324) LONG (4) " + std::to_string(c.tiles) + "<",
              "TileByteCounts (325) LONG (4) " + std::to_string(c.tiles) + "<"})
            EXPECT_EQ(clitest::linesWith(d.raw, line).size(), 1u) << line << "\n" << d.raw;
        EXPECT_EQ(clitest::linesWith(d.raw, "Strip").size(), 0u) << d.raw;
        if (!c.preview) continue;
        EXPECT_EQ(clitest::linesWith(d.ifd0, "Compression (259) SHORT (3) 1<1>").size(), 1u) << d.ifd0;
        EXPECT_EQ(clitest::linesWith(d.ifd0, "StripByteCounts (279) LONG (4) 1<230400>").size(), 1u) << d.ifd0;
    }
}

}  // namespace
