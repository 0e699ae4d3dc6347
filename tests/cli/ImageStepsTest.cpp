// The write step's messages: the progress with -v and error 20 with the
// file's name when the file cannot be written.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/ImageSteps.h"
#include "support/TestSupport.h"

namespace {

struct Written {
    bool ok = false;
    std::string out;
};

// Writes a small tree into folder; with a failing stream its image comes from
// an input that fails as a RAW file cut short does.
Written write(const std::string& folder, bool verbose, bool failingStream = false) {
    DngTree tree;
    tree.ifd0.setAscii(271, "Leica Camera AG");
    const std::vector<uint8_t> raw(16, 7);
    tree.ifd0.data = StripData{raw.data(), raw.size(), raw.size(), false, false};
    if (failingStream)
        tree.ifd0.data = StreamedStrip{4, 2, 2, [](size_t, size_t) -> Expected<const uint16_t*> {
                                           return Failure{ErrorCode::RawDamaged, "L1000001.RAW"};
                                       }};
    RunConfig cfg;
    cfg.verbose = verbose;
    Written w;
    Console console(w.out);
    cfg.outputDir = folder;
    const ImageEntry entry{folder, "L1000001.RAW", {}};
    const LensDatabase lenses(folder);
    SensorDatabase sensors(folder);
    ImageResult result = ImageResult::converted();
    runDngWrite(ImageJob{cfg, entry, lenses, sensors, console}, tree, result);
    const std::optional<ErrorCode> error = result.error;
    w.ok = !error;
    if (failingStream) {
        EXPECT_EQ(error, ErrorCode::RawDamaged);
    }
    return w;
}

TEST(DngWriteStep, VerboseProgress) {
    testsupport::TempDir dir;
    const Written w = write(dir.dir(), true);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.out, "Writing DNG header...Done!\nWriting image data...Done!\n");
    EXPECT_EQ(write(dir.dir(), false).out, "");
}

// A RAW file that comes up short while its rows are streamed into the DNG is
// the RAW file's error, as when it is read whole; the DNG's step line is cut
// short.
TEST(DngWriteStep, AnInputThatFailsWhileStreamedIsItsOwnError) {
    testsupport::TempDir dir;
    const Written w = write(dir.dir(), true, true);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.out, "Writing DNG header...Done!\nWriting image data...\nL1000001.RAW: Error #0008: Damaged RAW file.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "L1000001.DNG"));
}

TEST(DngWriteStep, AFailureNamesTheFile) {
    AMBERTIDE_SKIP_ON_WINDOWS("expects the POSIX system's words for the failure; Windows words it its own way");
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
    AMBERTIDE_SKIP_ON_WINDOWS("a write that fails part way needs a file size limit (RLIMIT_FSIZE), "
                              "which Windows does not have");
    {
        testsupport::FileSizeLimit limit(90);  // the directories fit, the image does not
        w = write(dir.dir(), true);
    }
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.out, "Writing DNG header...Done!\nWriting image data...\nL1000001.DNG: Error #0020: Unable to write DNG file: " +
                         dir.dir() + "L1000001.DNG: File too large.\n");
}

}  // namespace
