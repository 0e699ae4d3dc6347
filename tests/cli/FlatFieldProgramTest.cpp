// The flat field through the built program, proved by readers that are not
// ours: a synthetic flat frame of a 28 mm lens (cos^4 falloff, a red drift
// towards the corners) is calibrated with -fd, and -f writes its gain maps,
// which the DNG SDK applies in its stage-2 image (after OpcodeList2) so that
// the frame comes out flat; LibRaw, which ignores opcodes, reads the same
// samples as without -f, and with -fb the samples themselves are flat.
// A flatdb.ini that cannot be used never keeps the DNG from being written.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "CliTestSupport.h"
#include "support/GreyImage.h"
#include "support/TestSupport.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"
#include "testdata/Scenes.h"

namespace fs = std::filesystem;
using testsupport::RunResult;

namespace {

constexpr uint32_t kSerial = 3106012;  // the pair writer's camera

std::vector<uint8_t> fileBytes(const fs::path& file) {
    const std::string text = testsupport::readText(file);
    return {text.begin(), text.end()};
}

// The mean of CFA position p's samples in a square of 80 pixels around (y, x).
double meanAround(const testsupport::GreyImage& image, int p, int y, int x) {
    double sum = 0;
    int count = 0;
    for (int r = y - 40; r < y + 40; ++r)
        for (int c = x - 40; c < x + 40; ++c)
            if ((r & 1) == p / 2 && (c & 1) == p % 2) {
                sum += image.samples.at(size_t(r) * image.width + size_t(c));
                ++count;
            }
    return sum / count;
}

// The largest |corner / centre - 1| of any position at the four corners.
double cornerSpread(const testsupport::GreyImage& image) {
    const int w = int(image.width), h = int(image.height);
    double worst = 0;
    for (int p = 0; p < 4; ++p) {
        const double centre = meanAround(image, p, h / 2, w / 2);
        for (int y : {60, h - 60})
            for (int x : {60, w - 60}) worst = std::max(worst, std::fabs(meanAround(image, p, y, x) / centre - 1));
    }
    return worst;
}

// The files of the tests, made once: the program's folder (its user folder
// below it holds flatdb.ini), a flat frame pair, a scene of the same lens,
// the flat frame as the camera's own DNG, and their conversions.
class FlatFiles {
public:
    FlatFiles() {
        fs::create_directories(program_);
        for (const char* folder : {"flat", "scene", "camera", "two"}) fs::create_directories(in(folder));
        fixtures::PairSpec flat;
        flat.raw.image = fixtures::sceneFill(fixtures::Scene::FlatField);
        flat.exif.makerNote.lensByte = fixtures::kWideLensByte;
        EXPECT_TRUE(fixtures::writePair(in("flat"), "L1000001", flat));
        EXPECT_TRUE(fixtures::writePair(in("two"), "L1000001", flat));
        EXPECT_TRUE(fixtures::writePair(in("two"), "L1000002", flat));
        fixtures::PairSpec scene = flat;
        scene.raw.image = fixtures::sceneFill(fixtures::Scene::WideScene);
        EXPECT_TRUE(fixtures::writePair(in("scene"), "L1000002", scene));
        // The camera's DNG of the flat frame: the middle of the RAW frame,
        // as 8-bit codes (the square root of 4 x the value).
        fixtures::CameraDngValues camera;
        camera.rawCode = [](int row, int col) {
            const double value = fixtures::sceneValue(fixtures::Scene::FlatField, row + 6, col + 24);
            return uint8_t(std::min(255.0, std::floor(std::sqrt(4 * value))));
        };
        EXPECT_TRUE(fixtures::writeCameraDng(in("camera") / "L1000003.DNG", camera));
        // The lens database the build made, for the lenses' names and stops.
        fs::copy_file(fs::path(AMBERTIDE_BIN_DIR) / "share" / "ambertide" / "lensdb.ini", program_ / "lensdb.ini");
        // A dark field for -f -s.
        std::string sensors = "[" + std::to_string(kSerial) + "]\n";
        for (int x = 0; x < 3968; ++x) sensors += "LevelCorrection = " + std::to_string(x % 3) + ".25\n";
        testsupport::writeText(program_ / "sensdb.ini", sensors);
    }

    fs::path in(const std::string& folder) const { return root_.path() / "in" / folder; }
    // A folder of the tests' own.
    fs::path folder(const std::string& name) const { return root_ / name; }
    const fs::path& program() const { return program_; }
    fs::path database() const { return program_ / "config" / "ambertide" / "flatdb.ini"; }

    // Runs the program with args and -o OUT (a fresh folder of that name).
    RunResult run(const std::string& out, std::vector<std::string> args) const {
        fs::remove_all(root_ / out);
        fs::create_directories(root_ / out);
        args.insert(args.end(), {"-o", (root_ / out).string()});
        return testsupport::runProgram(program_, args);
    }
    // A file written there, named as the program names it (the -o folder and "/").
    fs::path output(const std::string& out, const std::string& name) const {
        return fs::path((root_ / out).string() + "/" + name);
    }

    // flatdb.ini made from the flat frame and from the camera's DNG.
    void calibrate() const {
        if (calibrated_) return;
        for (const fs::path& input : {in("flat"), in("camera")}) {
            const RunResult r = run("calibration", {"-i", input.string(), "-fd"});
            ASSERT_EQ(r.exitStatus, 0) << r.out;
            ASSERT_NE(r.out.find("Flat field saved to "), std::string::npos) << r.out;
        }
        calibrated_ = true;
    }

private:
    testsupport::TempDir root_;
    fs::path program_ = root_ / "prog";
    mutable bool calibrated_ = false;
};

FlatFiles& files() {
    static FlatFiles made;
    return made;
}

TEST(FlatFieldProgram, CalibrationSavesTheFlatFrameAndRefusesWhatIsNone) {
    FlatFiles& f = files();
    f.calibrate();
    const std::string text = testsupport::readText(f.database());
    EXPECT_NE(text.find("[3106012 000011 f/4]"), std::string::npos);
    EXPECT_NE(text.find("[3104567 001011 f/"), std::string::npos);

    const RunResult again = f.run("calibration", {"-i", f.in("flat").string(), "-fd"});
    EXPECT_NE(again.out.find("Flat field saved to " + f.database().string() +
                             ": camera 3106012, lens 000011 (Leica Elmarit-M 28mm f/2.8 (III)), f/4: corners -0.8 "
                             "EV, largest colour shift 0.10 (red/green) at the top right. Picture: " +
                             f.output("calibration", "L1000001.flatfield.png").string() + ".\n"),
              std::string::npos)
        << again.out;
    // The picture: a PNG of the frame an eighth of its size, with its scale below.
    const std::string png = testsupport::readText(f.output("calibration", "L1000001.flatfield.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto big32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    };
    EXPECT_EQ(big32(16), 496u);
    EXPECT_EQ(big32(20), 375u);
    const std::string after = testsupport::readText(f.database());
    EXPECT_TRUE(after.size() == text.size()) << "the same entry again, the same entries";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* line;
    };
    const std::vector<Case> refusals = {
        {"a scene", {"-i", f.in("scene").string(), "-fd"}, 38,
         "L1000002.RAW: Error #0038: Image is not a flat field; flatdb.ini not changed: it is not smooth"},
        {"two images", {"-i", f.in("two").string(), "-fd"}, 39,
         "Error #0039: Too many images for creating a flat field."},
    };
    for (const Case& test : refusals) {
        const RunResult r = f.run(std::string("refused ") + test.name, test.args);
        EXPECT_EQ(r.exitStatus, test.status) << test.name << "\n" << r.out;
        EXPECT_NE(r.out.find(test.line), std::string::npos) << test.name << "\n" << r.out;
        EXPECT_TRUE(testsupport::readText(f.database()) == after) << test.name << ": flatdb.ini changed";
    }
    // The refused scene is still converted, as without -fd.
    EXPECT_TRUE(fs::exists(f.output("refused a scene", "L1000002.DNG")));
}

TEST(FlatFieldProgram, AnUncodedLensNeedsItsCode) {
    FlatFiles& f = files();
    f.calibrate();
    testsupport::TempDir dir;
    fixtures::PairSpec flat;
    flat.raw.image = fixtures::sceneFill(fixtures::Scene::FlatField);
    flat.exif.makerNote.lensByte = 0;
    ASSERT_TRUE(fixtures::writePair(dir.path(), "L1000009", flat));
    const std::string before = testsupport::readText(f.database());
    const RunResult uncoded = f.run("uncoded", {"-i", dir.path().string(), "-fd"});
    EXPECT_NE(uncoded.out.find("L1000009.RAW: Error #0036: Lens without a code: give its code with -l CODE for a "
                               "flat field.\n"),
              std::string::npos)
        << uncoded.out;
    EXPECT_TRUE(testsupport::readText(f.database()) == before) << "flatdb.ini changed";
    const RunResult given = f.run("uncoded", {"-i", dir.path().string(), "-fd", "-l", "011100", "-r"});
    EXPECT_NE(given.out.find("camera 3106012, lens 011100 (Leica Elmarit-M 28mm f/2.8 ASPH.), f/4"),
              std::string::npos)
        << given.out;
}

TEST(FlatFieldProgram, TheDngSdkAppliesTheGainMapsAndStaysSilent) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    const fs::path sdk = testsupport::dngValidatePath();
    if (sdk.empty()) GTEST_SKIP() << "dng_validate not found at ../shared/tools/dng_validate nor on PATH";
    FlatFiles& f = files();
    f.calibrate();
    const std::string flat = f.in("flat").string(), camera = f.in("camera").string();
    const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
        {"f", {"-i", flat, "-f", "-v"}},          {"fz", {"-i", flat, "-f", "-z"}},
        {"fs", {"-i", flat, "-f", "-s"}},         {"fp", {"-i", flat, "-f", "-p"}},
        {"fb", {"-i", flat, "-fb"}},              {"plain", {"-i", flat}},
        // Measured and applied in one run: the image is read whole for it.
        {"fdf", {"-i", flat, "-fd", "-f"}},
        {"repair", {"-i", camera, "-f", "-v"}},   {"repairplain", {"-i", camera}},
        {"scene", {"-i", f.in("scene").string(), "-f"}}};
    for (const auto& [set, args] : sets) {
        const RunResult r = f.run(set, args);
        EXPECT_EQ(r.exitStatus, 0) << set << "\n" << r.out;
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << set << "\n" << r.out;
        if (set == "f") {
            EXPECT_NE(r.out.find("Flat field of lens 000011 at f/4 (image at f/4).\n"), std::string::npos) << r.out;
        }
    }
    const auto stage2 = [&](const std::string& set, const std::string& name) {
        const fs::path file = f.output(set, name), out = f.output(set, "stage2");
        const RunResult r = testsupport::runCommand({sdk.string(), "-2", out.string(), file.string()});
        EXPECT_EQ(r.exitStatus, 0) << set << ": " << r.out << r.err;
        EXPECT_EQ(clitest::linesWith(r.err, "***"), std::set<std::string>{}) << set;
        return testsupport::readGreyTiff(out.string() + ".tif");
    };
    for (const char* set : {"f", "fz", "fs", "fp", "fb", "fdf"}) {
        const testsupport::GreyImage image = stage2(set, "L1000001.DNG");
        ASSERT_FALSE(image.samples.empty()) << set;
        EXPECT_LT(cornerSpread(image), 0.01) << set;
    }
    (void)stage2("scene", "L1000002.DNG");
    // Without the maps the corners fall off by the lens's amount: cos^4 of
    // its corner angle (0.56), red up by 10% and blue down by 6% there.
    const testsupport::GreyImage plain = stage2("plain", "L1000001.DNG");
    ASSERT_FALSE(plain.samples.empty());
    const int w = int(plain.width), h = int(plain.height);
    for (int p = 0; p < 4; ++p) {
        const double want = fixtures::wideLensShading(60 + p / 2, 60 + p % 2) /
                            fixtures::wideLensShading(h / 2 + p / 2, w / 2 + p % 2);
        EXPECT_NEAR(meanAround(plain, p, 60, 60) / meanAround(plain, p, h / 2, w / 2), want, 0.01) << p;
    }
    EXPECT_GT(cornerSpread(plain), 0.4);
    // The camera's DNG with its own maps, the codes' rounding aside.
    EXPECT_LT(cornerSpread(stage2("repair", "L1000003.DNG")), 0.015);
    EXPECT_GT(cornerSpread(stage2("repairplain", "L1000003.DNG")), 0.4);
}

// LibRaw's raw values as stored, 16 bits.
testsupport::GreyImage libRawSamples(const fs::path& dng) {
    const fs::path out = dng.string() + ".tiff";
    fs::remove(out);
    const RunResult r = testsupport::runCommand({"unprocessed_raw", "-q", "-T", dng.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    return testsupport::readGreyTiff(out);
}

TEST(FlatFieldProgram, LibRawReadsTheSamplesUnchangedAndFlatWhenBaked) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (const auto tool = clitest::missingTool({"unprocessed_raw"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    FlatFiles& f = files();
    f.calibrate();
    // The flat frame and an ordinary picture through the same lens: the
    // gain maps leave the samples as they are.
    struct Case {
        std::string set, input, name;
    };
    const std::string flat = f.in("flat").string();
    for (const Case& test : {Case{"lr", flat, "L1000001"}, Case{"lrscene", f.in("scene").string(), "L1000002"}}) {
        ASSERT_EQ(f.run(test.set + "plain", {"-i", test.input}).exitStatus, 0) << test.set;
        const RunResult maps = f.run(test.set + "f", {"-i", test.input, "-f", "-v"});
        ASSERT_EQ(maps.exitStatus, 0) << test.set;
        EXPECT_NE(maps.out.find("Flat field of lens 000011 at f/4"), std::string::npos) << test.set << maps.out;
        const auto plain = libRawSamples(f.output(test.set + "plain", test.name + ".DNG"));
        ASSERT_FALSE(plain.samples.empty()) << test.set;
        EXPECT_EQ(testsupport::sampleDifference(libRawSamples(f.output(test.set + "f", test.name + ".DNG")), plain),
                  "")
            << test.set;
    }
    ASSERT_EQ(f.run("lrfb", {"-i", flat, "-fb"}).exitStatus, 0);
    EXPECT_LT(cornerSpread(libRawSamples(f.output("lrfb", "L1000001.DNG"))), 0.01);
    // Baked twice, the same bytes.
    ASSERT_EQ(f.run("lrfb2", {"-i", flat, "-fb"}).exitStatus, 0);
    EXPECT_EQ(fileBytes(f.output("lrfb2", "L1000001.DNG")), fileBytes(f.output("lrfb", "L1000001.DNG")));
}

// A picture darktable-cli exported as PFM: its RGB floats, rows from the top.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<float> rgb;

    // The mean of channel c in the square of 2 * half pixels around (x, y).
    [[nodiscard]] double meanAround(int c, int x, int y, int half) const {
        double sum = 0;
        for (int r = y - half; r < y + half; ++r)
            for (int col = x - half; col < x + half; ++col) sum += rgb.at((size_t(r) * size_t(width) + size_t(col)) * 3 + size_t(c));
        return sum / (4.0 * half * half);
    }
};

RgbPicture readPfm(const fs::path& file) {
    const std::string bytes = testsupport::readText(file);
    RgbPicture picture;
    size_t at = 0;
    const auto word = [&] {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        const size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    if (word() != "PF") return picture;
    const int width = std::stoi(word()), height = std::stoi(word());
    const bool littleEndian = std::stod(word()) < 0;
    ++at;  // the one white space before the floats
    const size_t count = size_t(width) * size_t(height) * 3;
    if (!littleEndian || bytes.size() - at < count * 4) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(count);
    // PFM stores its rows from the bottom up.
    for (int r = 0; r < height; ++r)
        std::memcpy(&picture.rgb[size_t(height - 1 - r) * size_t(width) * 3],
                    bytes.data() + at + size_t(r) * size_t(width) * 12, size_t(width) * 12);
    return picture;
}

// darktable applies the gain maps in its raw black/white point module
// ("flat field correction: embedded GainMap"), which it turns on by default
// for a DNG with four of them, one for each colour-filter position: the test
// leaves that setting as darktable chooses it. It renders without tone
// curve (workflow none) into linear Rec. 709, so that the luminance it
// gives is the scene's, at 400 pixels across to stay quick.
TEST(FlatFieldProgram, DarktableAppliesTheGainMapsByDefault) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (const auto tool = clitest::missingTool({"darktable-cli"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    FlatFiles& f = files();
    f.calibrate();
    const fs::path darktable = f.folder("darktable");
    const auto render = [&](const std::string& set, std::vector<std::string> args) {
        args.insert(args.begin(), {"-i", f.in("flat").string()});
        const RunResult converted = f.run(set, args);
        EXPECT_EQ(converted.exitStatus, 0) << set << converted.out;
        const fs::path picture = f.output(set, "L1000001.pfm");
        // Its home too in the test's folder: darktable makes a cache folder
        // there whatever --cachedir says.
        const fs::path home = darktable / set / "home";
        const RunResult r = testsupport::runCommand(
            {"env", "HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
             "XDG_CONFIG_HOME=" + (home / "config").string(), "darktable-cli",
             f.output(set, "L1000001.DNG").string(), picture.string(), "--width", "400",
             "--height", "300", "--icc-type", "LIN_REC709", "--apply-custom-presets", "false", "--core",
             "--configdir", (darktable / set / "config").string(), "--cachedir", (darktable / set / "cache").string(),
             "--library", ":memory:", "--conf", "plugins/darkroom/workflow=none", "--conf",
             "write_sidecar_files=never", "--conf", "opencl=FALSE"});
        EXPECT_EQ(r.exitStatus, 0) << set << r.out << r.err;
        return readPfm(picture);
    };
    const RgbPicture maps = render("dtf", {"-f"}), plain = render("dtplain", {});
    ASSERT_GT(maps.width, 100) << "no picture";
    ASSERT_GT(plain.width, 100) << "no picture";
    const auto luminance = [](const RgbPicture& p, int x, int y) {
        return 0.2126 * p.meanAround(0, x, y, 6) + 0.7152 * p.meanAround(1, x, y, 6) + 0.0722 * p.meanAround(2, x, y, 6);
    };
    // A channel against green, at (x, y) over the centre's.
    const auto cast = [](const RgbPicture& p, int c, int x, int y) {
        const int cx = p.width / 2, cy = p.height / 2;
        return (p.meanAround(c, x, y, 6) / p.meanAround(1, x, y, 6)) /
               (p.meanAround(c, cx, cy, 6) / p.meanAround(1, cx, cy, 6));
    };
    const int w = maps.width, h = maps.height;
    for (const auto& [x, y] : {std::pair{10, 10}, {w - 11, 10}, {10, h - 11}, {w - 11, h - 11}}) {
        const std::string where = std::to_string(x) + "," + std::to_string(y);
        EXPECT_NEAR(luminance(maps, x, y) / luminance(maps, w / 2, h / 2), 1.0, 0.03) << where;
        EXPECT_NEAR(cast(maps, 0, x, y), 1.0, 0.03) << where << " red";
        EXPECT_NEAR(cast(maps, 2, x, y), 1.0, 0.03) << where << " blue";
        // Without the maps: the lens's cos^4 falloff at that place of the
        // frame (the picture shows the DNG's crop, 3964 x 2642 from 2, 2),
        // the red drift adding a little to the luminance, and a red cast.
        const double falloff = fixtures::wideLensFalloff(int(2 + (y + 0.5) * 2642.0 / plain.height),
                                                         int(2 + (x + 0.5) * 3964.0 / plain.width));
        EXPECT_NEAR(luminance(plain, x, y) / luminance(plain, w / 2, h / 2) / falloff, 1.02, 0.03) << where;
        EXPECT_GT(cast(plain, 0, x, y), 1.05) << where << " red";
    }
}

TEST(FlatFieldProgram, ExiftoolReadsTheOpcodesWithoutAWarning) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (const auto tool = clitest::missingTool({"exiftool"}))
        GTEST_SKIP() << *tool << " is not installed (scripts/install-deps.sh)";
    FlatFiles& f = files();
    f.calibrate();
    ASSERT_EQ(f.run("exf", {"-i", f.in("flat").string(), "-f"}).exitStatus, 0);
    ASSERT_EQ(f.run("explain", {"-i", f.in("flat").string()}).exitStatus, 0);
    const fs::path file = f.output("exf", "L1000001.DNG");
    const RunResult list = testsupport::runCommand({"exiftool", "-s", "-OpcodeList2", file.string()});
    EXPECT_NE(list.out.find("OpcodeList2                     : GainMap, GainMap, GainMap, GainMap"),
              std::string::npos)
        << list.out;
    const auto warnings = [](const fs::path& dng) {
        const RunResult r = testsupport::runCommand({"exiftool", "-validate", "-warning", "-a", dng.string()});
        return clitest::linesWith(r.out, "Warning");
    };
    EXPECT_EQ(warnings(file), warnings(f.output("explain", "L1000001.DNG")));
}

TEST(FlatFieldProgram, ADatabaseThatCannotBeUsedLeavesTheDngAsWithoutIt) {
    FlatFiles& f = files();
    f.calibrate();
    const std::string good = testsupport::readText(f.database());
    const std::string flat = f.in("flat").string();
    ASSERT_EQ(f.run("badplain", {"-i", flat}).exitStatus, 0);
    const std::vector<uint8_t> plain = fileBytes(f.output("badplain", "L1000001.DNG"));
    // Changes in the entry that -f takes.
    const size_t entry = good.find("[3106012 000011 f/4]");
    ASSERT_NE(entry, std::string::npos);
    const size_t entryEnd = std::min(good.size(), good.find("\n[", entry));
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from, entry);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    const std::string file = f.database().string();
    const std::string section = "section [3106012 000011 f/4]: ";
    const std::vector<Case> cases = {
        {"no entry of the lens", replaced("Lens = 000011", "Lens = 000001"),
         "No flat field for lens 000011 of camera No.3106012.\n"},
        {"a count that is wrong", replaced("Rows = 23", "Rows = 22"),
         file + " cannot be used: " + section + "Red has 23 lines, not 22; the image is written without a flat field.\n"},
        {"NaN", replaced("Red = 1.", "Red = nan"), "in Red is not a number"},
        {"a huge gain", replaced("Blue = 1.", "Blue = 99."), "a gain lies outside 0.5 to 8"},
        {"a negative gain", replaced("GreenRed = 1.", "GreenRed = -1."), "a gain lies outside 0.5 to 8"},
        {"truncated", good.substr(0, entry + (entryEnd - entry) * 2 / 3), file + " cannot be used: " + section},
        {"oversized", good + std::string(17 * 1024 * 1024, '\n'),
         file + " is larger than 16 MiB, the most a flat field database may have; it was not read.\n"},
    };
    for (const Case& test : cases) {
        testsupport::writeText(f.database(), test.text);
        const RunResult r = f.run("bad", {"-i", flat, "-f"});
        EXPECT_EQ(r.exitStatus, 0) << test.name << "\n" << r.out;
        EXPECT_NE(r.out.find(test.line), std::string::npos) << test.name << "\n" << r.out;
        EXPECT_TRUE(fileBytes(f.output("bad", "L1000001.DNG")) == plain) << test.name << ": not the DNG without -f";
    }
    testsupport::writeText(f.database(), good);
}

}  // namespace
