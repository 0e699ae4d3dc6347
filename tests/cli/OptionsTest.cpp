#include "cli/Options.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "CliTestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

std::string describe(const RunConfig& c) {
    std::ostringstream s;
    s << "inputDir=" << c.inputDir << " outputDir=" << c.outputDir << " fileList=";
    for (const auto& f : c.fileList) s << f << ",";
    s << " lensOverride=" << c.lensOverride << " blackLevel=" << c.blackLevel << " verbose=" << c.verbose
      << " refresh=" << c.refresh << " blackLevelSet=" << c.blackLevelSet << " preview=" << c.preview
      << " altCalibration=" << c.altCalibration << " lensFix=" << c.lensFix << " sensorFix=" << c.sensorFix
      << " darkFieldCreate=" << c.darkFieldCreate << " markOnly=" << c.markOnly
      << " estimateRows=" << c.estimateRows;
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
        int status;
        RunConfig cfg;
        std::string out;
    };

    static Parsed parse(std::vector<std::string> args) {
        args.insert(args.begin(), "ambertide");
        Parsed p{0, RunConfig{}, {}};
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
        c.fileList = {"L1000001.RAW"};
        return c;
    }

    TempDir dir_;
    clitest::WorkingFolder cwd_;
};

struct OptionCase {
    std::vector<std::string> args;
    std::function<void(RunConfig&)> change;  // applied to the defaults
};

TEST_F(Options, TableOfCommandLines) {
    const std::vector<OptionCase> cases = {
        {{}, [](RunConfig&) {}},
        {{"-v", "-r", "-p", "-c"},
         [](RunConfig& c) { c.verbose = c.refresh = c.preview = c.altCalibration = true; }},
        // Only the second character selects.
        {{"-verbose", "-refresh", "-preview"}, [](RunConfig& c) { c.verbose = c.refresh = c.preview = true; }},
        // Unknown selectors, upper case, digits, a lone dash and stray words.
        {{"-x", "-I", "-5", "-", "foo", "-V"}, [](RunConfig&) {}},
        {{"-b"}, [](RunConfig& c) { c.blackLevelSet = true; }},
        {{"-b", "-v"}, [](RunConfig& c) { c.blackLevelSet = c.verbose = true; }},
        {{"-b", "70000"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 4464; }},
        {{"-b", "abc"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 0; }},
        {{"-b", "12x"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 12; }},
        {{"-b", "60", "-b", "80"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 80; }},
        {{"-b", "60", "-b"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 60; }},
        // A number beyond the range of long saturates before its low 16 bits are taken.
        {{"-b", "99999999999999999999"}, [](RunConfig& c) { c.blackLevelSet = true, c.blackLevel = 65535; }},
        {{"-l"}, [](RunConfig& c) { c.lensFix = true; }},
        {{"-l", "-v"}, [](RunConfig& c) { c.lensFix = c.verbose = true; }},
        {{"-l", "011010", "-l", "110011"},
         [](RunConfig& c) { c.lensFix = true, c.lensOverride = "011010"; }},
        // A value of any form; a later -l is ignored and its successor read.
        {{"-l", "Summicron 50", "-l", "-r"},
         [](RunConfig& c) { c.lensFix = c.refresh = true, c.lensOverride = "Summicron 50"; }},
        {{"-l", "-l", "x"}, [](RunConfig& c) { c.lensFix = true; }},
        {{"-s"}, [](RunConfig& c) { c.sensorFix = true; }},
        {{"-sx"}, [](RunConfig& c) { c.sensorFix = true; }},
        {{"-sdt"}, [](RunConfig& c) { c.sensorFix = c.darkFieldCreate = true; }},
        {{"-sd", "-st"}, [](RunConfig& c) { c.sensorFix = c.darkFieldCreate = c.markOnly = true; }},
        {{"-sb", "-sb"}, [](RunConfig& c) { c.sensorFix = c.estimateRows = true; }},
        // -i and -o as the last argument are ignored.
        {{"-v", "-i"}, [](RunConfig& c) { c.verbose = true; }},
        {{"-o"}, [](RunConfig&) {}},
        {{"-i", "in"},
         [](RunConfig& c) { c.inputDir = c.outputDir = "in/", c.fileList = {"L1000002.RAW"}; }},
        // Only the first -i counts; the second and its value are ignored.
        {{"-i", "in/", "-i", "nowhere"},
         [](RunConfig& c) { c.inputDir = c.outputDir = "in/", c.fileList = {"L1000002.RAW"}; }},
        {{"-i", "-dash"},
         [](RunConfig& c) { c.inputDir = c.outputDir = "-dash/", c.fileList = {"L1000003.RAW"}; }},
        {{"-i", "L1000001"}, [](RunConfig& c) { c.inputDir = c.outputDir = ""; }},
        {{"-o", "out"}, [](RunConfig& c) { c.outputDir = "out/"; }},
        {{"-o", "out/", "-o", "nowhere"}, [](RunConfig& c) { c.outputDir = "out/"; }},
        {{"-o", "out/", "-i", "in"},
         [](RunConfig& c) { c.inputDir = "in/", c.outputDir = "out/", c.fileList = {"L1000002.RAW"}; }},
    };
    for (const auto& test : cases) {
        std::string line;
        for (const auto& a : test.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        RunConfig expected = defaults();
        test.change(expected);
        Parsed p = parse(test.args);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(describe(p.cfg), describe(expected));
    }
}

TEST_F(Options, InputAndOutputErrorsEndTheParsingAtOnce) {
    clitest::makeFile(dir_ / "big.DNG", 20000000);
    clitest::makeFile(dir_ / "X.JPG");
    clitest::makeFile(dir_ / "X.raw");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"-o", "missing"}, 4, "Error #0004: Given output folder (-o) does not exist or is no folder.\n"},
        {{"-o", "L1000001.RAW"}, 4, "Error #0004: Given output folder (-o) does not exist or is no folder.\n"},
        {{"-i", "empty"}, 5, "Error #0005: No RAW files found in folder.\n"},
        {{"-i", "X.JPG"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\n"},
        {{"-i", "X.raw"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\n"},
        {{"-i", "nothing"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\n"},
        {{"-i", "big"}, 19, "big.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n"},
        {{"-i", "big.DNG"}, 19, "big.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n"},
        // The first failing resolution ends the run; later ones are not made.
        {{"-o", "missing", "-i", "empty"}, 4,
         "Error #0004: Given output folder (-o) does not exist or is no folder.\n"},
        {{"-i", "nothing", "-o", "missing"}, 2,
         "Error #0002: Given input (-i) is not a folder or supported RAW file.\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args[0] + " " + test.args[1]);
        Parsed p = parse(test.args);
        EXPECT_EQ(p.status, test.status);
        EXPECT_EQ(p.out, test.out);
    }
}

}  // namespace
