// The write step's messages: the progress with -v and error 20 with the
// file's name when the file cannot be written.
#include <gtest/gtest.h>

#include "cli/ImageSteps.h"
#include "support/TestSupport.h"

namespace {

struct Written {
    bool ok = false;
    std::string out;
};

Written write(const std::string& folder, bool verbose) {
    DngTree tree;
    tree.ifd0.setAscii(271, "Leica Camera AG");
    const std::vector<uint8_t> raw(16, 7);
    tree.ifd0.data = StripData{raw.data(), raw.size(), raw.size(), false, false};
    RunConfig cfg;
    cfg.verbose = verbose;
    Written w;
    Console console(w.out);
    cfg.outputDir = folder;
    const ImageEntry entry{folder, "L1000001.RAW", {}};
    const LensDatabase lenses(folder);
    SensorDatabase sensors(folder);
    w.ok = runDngWrite(ImageJob{cfg, entry, lenses, sensors, console}, tree);
    return w;
}

TEST(DngWriteStep, VerboseProgress) {
    testsupport::TempDir dir;
    const Written w = write(dir.dir(), true);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.out, "Writing DNG header...Done!\nWriting image data...Done!\n");
    EXPECT_EQ(write(dir.dir(), false).out, "");
}

TEST(DngWriteStep, AFailureNamesTheFile) {
    testsupport::TempDir dir;
    testsupport::writeText(dir / "afile", "x");
    // The temporary file cannot even be made: no progress, only the error.
    // The system's reason closes the line.
    const struct {
        std::string target;
        const char* reason;
    } cases[] = {{dir.dir() + "missing/", "No such file or directory"}, {dir.dir() + "afile/", "Not a directory"}};
    for (const auto& c : cases) {
        const Written w = write(c.target, true);
        EXPECT_FALSE(w.ok) << c.target;
        EXPECT_EQ(w.out, "L1000001.DNG: Error #0020: Unable to write DNG file: " + c.target + "L1000001.DNG: " +
                             std::string(c.reason) + ".\n")
            << c.target;
    }
    // A write that fails part way through comes after the header message, on
    // a line of its own.
    Written w;
    {
        testsupport::FileSizeLimit limit(90);  // the directories fit, the image does not
        w = write(dir.dir(), true);
    }
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.out, "Writing DNG header...Done!\nWriting image data...\nL1000001.DNG: Error #0020: Unable to write DNG file: " +
                         dir.dir() + "L1000001.DNG: File too large.\n");
}

}  // namespace
