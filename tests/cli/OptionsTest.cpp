#include "cli/Options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "CliTestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

std::string describe(const RunConfig& c) {
    std::ostringstream s;
    s << "inputDir=" << c.inputDir << " outputDir=" << c.outputDir << " images=";
    for (const ImageEntry& e : c.images) s << e.folder << "|" << e.subfolder << "|" << e.name << ",";
    s << " lensOverride=" << c.lensOverride << " blackLevel=" << c.blackLevel << " verbose=" << c.verbose
      << " refresh=" << c.refresh << " allSubfolders=" << c.allSubfolders << " blackLevelSet=" << c.blackLevelSet
      << " preview=" << c.preview << " embedJpeg=" << c.embedJpeg
      << " altCalibration=" << c.altCalibration << " lensFix=" << c.lensFix << " sensorFix=" << c.sensorFix
      << " darkFieldCreate=" << c.darkFieldCreate << " markOnly=" << c.markOnly
      << " estimateRows=" << c.estimateRows << " flatFieldCreate=" << c.flatFieldCreate
      << " flatFieldApply=" << c.flatFieldApply << " flatFieldBake=" << c.flatFieldBake
      << " compress=" << c.write.compress
      << " scheduler=" << c.write.scheduler << " workers=" << c.workers;
    return s.str();
}

// Each test runs in a fresh working folder holding one RAW file (the default
// scan of "./" finds it), a folder "in" with two RAW files, a folder "-dash"
// with one, an empty folder "empty" and an output folder "out".
class Options : public testing::Test {
protected:
    Options() : cwd_(dir_.path()) {
        clitest::makeFile(dir_ / "L1000001.RAW");
        fs::create_directory(dir_ / "in");
        clitest::makeFile(dir_ / "in" / "L1000002.RAW");
        fs::create_directory(dir_ / "-dash");
        clitest::makeFile(dir_ / "-dash" / "L1000003.RAW");
        fs::create_directory(dir_ / "empty");
        fs::create_directory(dir_ / "out");
    }

    struct Parsed {
        std::optional<int> status;  // nothing: the run goes on
        RunConfig cfg;
        std::string out;
    };

    static Parsed parse(std::vector<std::string> args) {
        args.insert(args.begin(), "ambertide");
        Parsed p{std::nullopt, RunConfig{}, {}};
        Console errors;
        testing::internal::CaptureStdout();
        p.status = parseOptions(args, p.cfg, errors);
        p.out = testing::internal::GetCapturedStdout();
        return p;
    }

    // The configuration after a run without options in this folder.
    static RunConfig defaults() {
        RunConfig c;
        c.inputDir = "./";
        c.outputDir = "./";
        c.images = clitest::entriesIn("./", {"L1000001.RAW"});
        c.workers = defaultWorkers();
        return c;
    }

    TempDir dir_;
    clitest::WorkingFolder cwd_;
};

struct OptionCase {
    std::vector<std::string> args;
    std::function<void(RunConfig&)> change;  // applied to the defaults
    std::vector<std::string> ignored = {};   // the arguments warned about, in order
};

TEST_F(Options, TableOfCommandLines) {
    const std::vector<OptionCase> cases = {
        {{}, [](RunConfig&) {}},
        {{"-v", "-r", "-p", "-c"},
         [](RunConfig& c) { c.verbose = c.refresh = c.preview = c.altCalibration = true; }},
        // Only the second character selects.
        {{"-verbose", "-refresh", "-preview"}, [](RunConfig& c) { c.verbose = c.refresh = c.preview = true; }},
        {{"-v", "-v", "-sx"}, [](RunConfig& c) { c.verbose = c.sensorFix = true; }},
        // Unknown selectors, upper case, digits, a lone dash, stray words,
        // long names and an empty argument: each is warned about.
        {{"-x", "-I", "-5", "-", "foo", "-V"}, [](RunConfig&) {}, {"-x", "-I", "-5", "-", "foo", "-V"}},
        {{"--input", "in", "--verbose", ""}, [](RunConfig&) {}, {"--input", "in", "--verbose", ""}},
        {{"-b"}, [](RunConfig& c) { c.blackLevelSet = true; }},
        {{"-b", "-v"}, [](RunConfig& c) { c.blackLevelSet = c.verbose = true; }},
        {{"-b", "16383"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 16383; }},
        {{"-b", "0"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 0; }},
        {{"-b", "0064"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 64; }},
        {{"-b", "000000000092"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 92; }},
        // The last -b with a value counts; the earlier value is not used.
        {{"-b", "60", "-v", "-b", "80"}, [](RunConfig& c) { c.blackLevelSet = c.verbose = true, c.blackLevel = 80; },
         {"60"}},
        {{"-b", "60", "-b"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 60; }},
        {{"-l"}, [](RunConfig& c) { c.lensFix = true; }},
        {{"-l", "-v"}, [](RunConfig& c) { c.lensFix = c.verbose = true; }},
        // A later -l is ignored and its successor read like any argument.
        {{"-l", "011010", "-l", "110011"}, [](RunConfig& c) { c.lensFix = true, c.lensOverride = "011010"; },
         {"-l", "110011"}},
        {{"-l", "011010", "-l", "-r"}, [](RunConfig& c) { c.lensFix = c.refresh = true, c.lensOverride = "011010"; },
         {"-l"}},
        {{"-l", "-l", "x"}, [](RunConfig& c) { c.lensFix = true; }, {"-l", "x"}},
        {{"-s"}, [](RunConfig& c) { c.sensorFix = true; }},
        {{"-z", "-zip"}, [](RunConfig& c) { c.write.compress = true; }},
        {{"-e", "-p"}, [](RunConfig& c) { c.embedJpeg = c.preview = true; }},
        // -j takes a whole number from 1 up; another value is ignored.
        {{"-j", "3"}, [](RunConfig& c) { c.workers = 3; }},
        {{"-j", "1", "-v"}, [](RunConfig& c) { c.workers = 1, c.verbose = true; }},
        {{"-j", "99999999999"}, [](RunConfig& c) { c.workers = 256; }},
        {{"-j", "0"}, [](RunConfig&) {}, {"0"}},
        {{"-j", "4x"}, [](RunConfig&) {}, {"4x"}},
        {{"-j", "-v"}, [](RunConfig& c) { c.verbose = true; }},
        {{"-sdt"}, [](RunConfig& c) { c.sensorFix = c.darkFieldCreate = true; }},
        {{"-sd", "-st"}, [](RunConfig& c) { c.sensorFix = c.darkFieldCreate = c.markOnly = true; }},
        {{"-sb", "-sb"}, [](RunConfig& c) { c.sensorFix = c.estimateRows = true; }},
        // The flat field's three options stand on their own: none sets -s.
        {{"-f"}, [](RunConfig& c) { c.flatFieldApply = true; }},
        {{"-fb", "-fd"}, [](RunConfig& c) { c.flatFieldBake = c.flatFieldCreate = true; }},
        {{"-flat", "-fdx"}, [](RunConfig& c) { c.flatFieldApply = c.flatFieldCreate = true; }},
        // -a walks the working folder and the folders below it, in byte order.
        {{"-a", "-all"},
         [](RunConfig& c) {
             c.allSubfolders = true;
             c.images = {{"./", "L1000001.RAW", ""}, {"./-dash/", "L1000003.RAW", "-dash/"},
                         {"./in/", "L1000002.RAW", "in/"}};
         }},
        // -i and -o as the last argument are ignored.
        {{"-v", "-i"}, [](RunConfig& c) { c.verbose = true; }, {"-i"}},
        {{"-o"}, [](RunConfig&) {}, {"-o"}},
        {{"-i", "in"},
         [](RunConfig& c) { c.inputDir = c.outputDir = "in/", c.images = clitest::entriesIn(c.inputDir, {"L1000002.RAW"}); }},
        // Only the first -i counts; the second and its value are ignored.
        {{"-i", "in/", "-i", "nowhere"},
         [](RunConfig& c) { c.inputDir = c.outputDir = "in/", c.images = clitest::entriesIn(c.inputDir, {"L1000002.RAW"}); }, {"-i", "nowhere"}},
        {{"-i", "in/", "-i", "-v"},
         [](RunConfig& c) { c.verbose = true, c.inputDir = c.outputDir = "in/", c.images = clitest::entriesIn(c.inputDir, {"L1000002.RAW"}); },
         {"-i"}},
        {{"-i", "-dash"},
         [](RunConfig& c) { c.inputDir = c.outputDir = "-dash/", c.images = clitest::entriesIn(c.inputDir, {"L1000003.RAW"}); }},
        {{"-i", "L1000001"}, [](RunConfig& c) { c.inputDir = c.outputDir = "", c.images = clitest::entriesIn("", {"L1000001.RAW"}); }},
        {{"-o", "out"}, [](RunConfig& c) { c.outputDir = "out/"; }},
        {{"-o", "out/", "-o", "nowhere"}, [](RunConfig& c) { c.outputDir = "out/"; }, {"-o", "nowhere"}},
        {{"-o", "out/", "-i", "in"},
         [](RunConfig& c) { c.inputDir = "in/", c.outputDir = "out/", c.images = clitest::entriesIn(c.inputDir, {"L1000002.RAW"}); }},
    };
    for (const auto& test : cases) {
        std::string line;
        for (const auto& a : test.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        RunConfig expected = defaults();
        test.change(expected);
        Parsed p = parse(test.args);
        EXPECT_EQ(p.status, std::nullopt);
        std::string warnings;
        for (const auto& a : test.ignored) warnings += "Ignoring argument \"" + a + "\".\n";
        EXPECT_EQ(p.out, warnings);
        EXPECT_EQ(describe(p.cfg), describe(expected));
    }
}

TEST_F(Options, InputAndOutputErrorsEndTheParsingAtOnce) {
    clitest::makeFile(dir_ / "big.DNG", 20000000);
    clitest::makeFile(dir_ / "X.JPG");
    const std::string blackLevel22 = "Error #0022: Black level must be a whole number from 0 to 16383.\n";
    const std::string lensCode23 = "Error #0023: Lens code must be six digits 0 or 1, for example 000110.\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"-i", "--help"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\n--help does not exist, nor does a RAW or DNG file of that name.\n"},
        {{"-o", "missing"}, 4, "Error #0004: Given output folder (-o) does not exist or is no folder.\nmissing does not exist: make the folder first, or give one that does.\n"},
        {{"-o", "L1000001.RAW"}, 4, "Error #0004: Given output folder (-o) does not exist or is no folder.\nL1000001.RAW is not a folder.\n"},
        {{"-i", "empty"}, 5, "Error #0005: No RAW files found in folder.\nempty/ holds no RAW file or camera DNG.\n"},
        {{"-i", "X.JPG"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\nX.JPG is a JPG: name its RAW file (-i X) or the folder (-i ./).\n"},
        {{"-i", "nothing"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\nnothing does not exist, nor does a RAW or DNG file of that name.\n"},
        {{"-i", "big"}, 19, "big.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n"},
        {{"-i", "big.DNG"}, 19, "big.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n"},
        // A value of -b or -l that is not one ends the run before any folder
        // is looked at; the first bad value counts.
        {{"-b", "abc"}, 22, blackLevel22},
        {{"-b", "12x"}, 22, blackLevel22},
        {{"-b", "70000"}, 22, blackLevel22},
        {{"-b", "16384"}, 22, blackLevel22},
        {{"-b", "99999999999999999999"}, 22, blackLevel22},
        {{"-b", "+5"}, 22, blackLevel22},
        {{"-b", ""}, 22, blackLevel22},
        {{"-b", "60", "-b", "x"}, 22, "Ignoring argument \"60\".\n" + blackLevel22},
        {{"-l", "Summicron"}, 23, lensCode23},
        {{"-l", "01101"}, 23, lensCode23},
        {{"-l", "0110100"}, 23, lensCode23},
        {{"-l", "01102a"}, 23, lensCode23},
        {{"-b", "x", "-l", "x"}, 22, blackLevel22},
        {{"-l", "x", "-b", "x"}, 23, lensCode23},
        {{"-i", "nothing", "-b", "x"}, 22, blackLevel22},
        // The warnings come first.
        {{"foo", "-b", "x"}, 22, "Ignoring argument \"foo\".\n" + blackLevel22},
        // The first failing resolution ends the run; later ones are not made.
        {{"-o", "missing", "-i", "empty"}, 4,
         "Error #0004: Given output folder (-o) does not exist or is no folder.\nmissing does not exist: make the folder first, or give one that does.\n"},
        {{"-i", "nothing", "-o", "missing"}, 2,
         "Error #0002: Given input (-i) is not a folder or supported RAW file.\nnothing does not exist, nor does a RAW or DNG file of that name.\n"},
    };
    for (const auto& test : cases) {
        std::string line;
        for (const auto& a : test.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        Parsed p = parse(test.args);
        EXPECT_EQ(p.status, test.status);
        EXPECT_EQ(p.out, test.out);
    }
}

// Help and version end the run with 0 whatever else is given, without
// warnings or errors; the first of them counts.
TEST_F(Options, HelpAndVersion) {
    const std::string version = "ambertide 1.20\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-h"}, clitest::usageText()},
        {{"--help"}, clitest::usageText()},
        {{"-help"}, clitest::usageText()},
        {{"-x", "-b", "abc", "-i", "nothing", "-h"}, clitest::usageText()},
        {{"--version"}, version},
        {{"-v", "--version", "--help"}, version},
        {{"--help", "--version"}, clitest::usageText()},
    };
    for (const auto& test : cases) {
        std::string line;
        for (const auto& a : test.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        Parsed p = parse(test.args);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, test.out);
    }
}

}  // namespace
