/*
 * Checks how a folder or image name given by the user becomes the list of images to convert, and
 * how an output folder is accepted or refused. The tests build small trees in a temporary folder
 * and either call listImageFiles directly or go through resolveInput and resolveOutput, which fill
 * a RunConfig and return a status. That status is 0 on success, with nothing printed, and
 * otherwise the number shown in the printed error. Messages are compared word for word, so a
 * change of wording in the program has to be made here as well.
 */
#include "cli/InputDiscovery.h"

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

struct Resolved {
    int status;
    RunConfig cfg;
    std::string out;
};

// Starts from a fresh RunConfig, so nothing carries over from one call to the next. The messages
// reach standard output, which is why it is captured around the call. GoogleTest allows one
// capture at a time, so each must be collected before the next begins.
Resolved resolve(const std::string& value) {
    Resolved r{0, RunConfig{}, {}};
    Console errors;
    testing::internal::CaptureStdout();
    r.status = resolveInput(value, r.cfg, errors);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

TEST(ListImageFiles, KeepsRawFilesAndCameraSizeDngsInAnyCaseInByteOrder) {
    TempDir dir;
    clitest::makeFile(dir / "a.RAW");
    clitest::makeFile(dir / "b.raw");
    clitest::makeFile(dir / "c.DNG", CameraDngSize);
    // One byte above and, on the next line, one byte below the camera's size: the scan takes a DNG
    // only when its size matches exactly.
    clitest::makeFile(dir / "d.DNG", CameraDngSize + 1);
    clitest::makeFile(dir / "d2.dng", CameraDngSize - 1);
    clitest::makeFile(dir / "e.JPG");
    clitest::makeFile(dir / "g.dng", CameraDngSize);
    // Only the last extension counts: this name is a JPG and is left out, while i.JPG.RAW is kept.
    clitest::makeFile(dir / "h.RAW.JPG");
    clitest::makeFile(dir / "i.JPG.RAW");
    clitest::makeFile(dir / "RAW");  // no dot: the whole name is its extension
    // Folders whose names, and in this case extensions, look like images must not be listed.
    fs::create_directory(dir / "f.RAW");
    fs::create_directory(dir / "k.DNG");
    // Byte order puts capitals before small letters, so "RAW" (R is 0x52) comes ahead of "a.RAW"
    // (a is 0x61).
    EXPECT_EQ(listImageFiles(dir.dir()),
              (std::vector<std::string>{"RAW", "a.RAW", "b.raw", "c.DNG", "g.dng", "i.JPG.RAW"}));
}

// Names differing only in the case of the extension would become the same
// DNG: the first in byte order (upper case) is kept, one of each kind.
TEST(ListImageFiles, OfCaseTwinsTheUpperCaseNameStays) {
    AMBERTIDE_SKIP_ON_WINDOWS("Windows' file systems hold no two names that differ only in case");
    TempDir dir;
    for (const char* name : {"L1.raw", "L1.Raw", "L1.RAW", "m.raw", "m.rAW", "n.dng", "n.RAW"})
        clitest::makeFile(dir / name);
    // The scan drops a DNG of any other size, so without this n.dng would be missing for its size
    // and the test could not show that a RAW file and a DNG of one name both stay.
    fs::resize_file(dir / "n.dng", CameraDngSize);
    EXPECT_EQ(listImageFiles(dir.dir()), (std::vector<std::string>{"L1.RAW", "m.rAW", "n.RAW", "n.dng"}));
}

// The file system lists in an order of its own (hash order on ext4); the
// scan gives the names by their bytes, a name with a byte above 127 last.
TEST(ListImageFiles, ManyNamesComeInByteOrder) {
    TempDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so the 60 steps give each number from 0 to 59 once, out of
        // order: i = 1 gives 37, i = 2 gives 74 % 60 = 14.
        const std::string name = "L" + std::to_string(1000000 + (i * 37) % 60) + ".RAW";
        clitest::makeFile(dir / name);
    }
    for (int i = 0; i < 60; ++i) expected.push_back("L" + std::to_string(1000000 + i) + ".RAW");
    // The bytes are UTF-8, and u8path says so; a plain narrow string would be read in the system's
    // code page on Windows.
    clitest::makeFile(dir.path() / fs::u8path("\xC3\xA9t\xC3\xA9.RAW"));
    clitest::makeFile(dir / "z.RAW");
    expected.push_back("z.RAW");
    // The first byte, 0xC3, is above 'z' (0x7A) only when bytes compare as unsigned; as signed
    // values they would sort this name first.
    expected.push_back("\xC3\xA9t\xC3\xA9.RAW");
    EXPECT_EQ(listImageFiles(dir.dir()), expected);
}

// An empty folder is told apart from one that cannot be listed.
TEST(ListImageFiles, FolderThatCannotBeListedGivesNothing) {
    TempDir dir;
    EXPECT_EQ(listImageFiles(dir.dir()), std::vector<std::string>{});
    EXPECT_EQ(listImageFiles(dir.dir() + "missing/"), std::nullopt);
    clitest::makeFile(dir / "file.RAW");
    EXPECT_EQ(listImageFiles(dir.dir() + "file.RAW/"), std::nullopt);
}

TEST(InputDiscovery, FolderValueGetsItsSeparatorAndIsScanned) {
    TempDir dir;
    clitest::makeFile(dir / "L1000001.RAW");
    // path() comes without the closing separator that dir() has, so this call shows it being
    // added.
    Resolved r = resolve(dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.cfg.inputDir, dir.dir());
    EXPECT_EQ(clitest::namesOf(r.cfg.images), std::vector<std::string>{"L1000001.RAW"});

    r = resolve(dir.dir());  // already ends with a separator
    EXPECT_EQ(r.cfg.inputDir, dir.dir());
    EXPECT_EQ(r.out, "");
}

TEST(InputDiscovery, EmptyFolderIsErrorFive) {
    TempDir dir;
    clitest::makeFile(dir / "L1000001.JPG");
    Resolved r = resolve(dir.path().string());
    EXPECT_EQ(r.status, 5);
    // The message names the folder with its separator, though the value was given without one.
    EXPECT_EQ(r.out, "Error #0005: No RAW files found in folder.\n" + dir.dir() + " holds no RAW file or camera DNG.\n");
}

TEST(InputDiscovery, OneImageIsFoundWithOrWithoutItsExtension) {
    TempDir dir;
    clitest::makeFile(dir / "L1000001.RAW");
    clitest::makeFile(dir / "L1000002.DNG", CameraDngSize);
    // A DNG named by the user is held to an upper limit, not to the exact size the folder scan
    // asks for.
    clitest::makeFile(dir / "L1000003.DNG", MaxNamedDngSize);  // the largest accepted
    clitest::makeFile(dir / "L1000004.raw");
    clitest::makeFile(dir / "L1000005.dng", CameraDngSize);
    clitest::makeFile(dir / "L1000006.raw");  // the RAW file before the DNG, in any case
    clitest::makeFile(dir / "L1000006.DNG", CameraDngSize);
#ifndef _WIN32  // Windows' file systems hold no names that differ only in case
    clitest::makeFile(dir / "L1000007.raw");  // upper case first
    clitest::makeFile(dir / "L1000007.RAW");
#endif
    const std::string folder = dir.dir();
    const struct {
        std::string value;
        std::string name;
    } cases[] = {
        {folder + "L1000001", "L1000001.RAW"},
        {folder + "L1000001.RAW", "L1000001.RAW"},
        {folder + "L1000002", "L1000002.DNG"},
        {folder + "L1000002.DNG", "L1000002.DNG"},
        {folder + "L1000003", "L1000003.DNG"},
        {folder + "L1000004", "L1000004.raw"},
        {folder + "L1000004.raw", "L1000004.raw"},
        {folder + "L1000005", "L1000005.dng"},
        {folder + "L1000005.dng", "L1000005.dng"},
        {folder + "L1000006", "L1000006.raw"},
#ifndef _WIN32
        {folder + "L1000007", "L1000007.RAW"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Resolved r = resolve(c.value);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        // Only the folder part goes into inputDir; the image list holds just the named file,
        // although its neighbours would pass a scan.
        EXPECT_EQ(r.cfg.inputDir, folder);
        EXPECT_EQ(clitest::namesOf(r.cfg.images), std::vector<std::string>{c.name});
    }

    // A bare name is relative to the working folder and leaves inputDir empty.
    clitest::WorkingFolder cwd(dir.path());
    Resolved r = resolve("L1000001");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.cfg.inputDir, "");
    EXPECT_EQ(clitest::namesOf(r.cfg.images), std::vector<std::string>{"L1000001.RAW"});
}

TEST(InputDiscovery, UnsupportedOrMissingImageIsErrorTwoWithWhatWasGivenAndWhy) {
    TempDir dir;
    clitest::makeFile(dir / "X.JPG");
    clitest::makeFile(dir / "X.jpg.tmp");
    const std::string folder = dir.dir();
    // X gets this message too: X.JPG and X.jpg.tmp exist, but neither counts as an image of that
    // name.
    const std::string noSuchName = " does not exist, nor does a RAW or DNG file of that name.\n";
    const struct {
        std::string name;
        std::string why;
    } cases[] = {
        {"X.JPG", " is a JPG: name its RAW file (-i " + folder + "X) or the folder (-i " + folder + ").\n"},
        {"X.jpg.tmp", " is not a folder, a RAW file or a camera DNG.\n"},
        {"X", noSuchName},
        {"Y", noSuchName},
        {"Y.RAW", " does not exist.\n"},
        {"X.RAW", " does not exist.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Resolved r = resolve(folder + c.name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "Error #0002: Given input (-i) is not a folder or supported RAW file.\n" + folder + c.name + c.why);
    }
}

TEST(InputDiscovery, LargeDngIsErrorNineteenWithItsName) {
    TempDir dir;
    // One byte over the limit that the test above accepts.
    clitest::makeFile(dir / "L1000001.DNG", MaxNamedDngSize + 1);
    for (const char* value : {"L1000001", "L1000001.DNG"}) {
        SCOPED_TRACE(value);
        Resolved r = resolve(dir.dir() + value);
        EXPECT_EQ(r.status, 19);
        // Both spellings report the name of the file that was found, without its folder.
        EXPECT_EQ(r.out, "L1000001.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n");
    }
}

TEST(InputDiscovery, OutputFolder) {
    TempDir dir;
    clitest::makeFile(dir / "file");
    Console errors;
    RunConfig cfg;
    // One capture spans both calls, so the check below proves that neither prints anything.
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolveOutput(dir.path().string(), cfg, errors), 0);
    EXPECT_EQ(cfg.outputDir, dir.dir());
    EXPECT_EQ(resolveOutput(dir.dir(), cfg, errors), 0);
    EXPECT_EQ(cfg.outputDir, dir.dir());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const std::string missing = " does not exist: make the folder first, or give one that does.\n";
    const struct {
        std::string value;
        std::string line;
    } cases[] = {
        {dir.dir() + "missing", dir.dir() + "missing" + missing},
        {dir.dir() + "file", dir.dir() + "file is not a folder.\n"},
        {dir.dir() + "file/", dir.dir() + "file/ is not a folder.\n"},
        {"", "\"\"" + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Collecting the output ends a capture, so every case starts its own.
        testing::internal::CaptureStdout();
        EXPECT_EQ(resolveOutput(c.value, cfg, errors), 4);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Error #0004: Given output folder (-o) does not exist or is no folder.\n" + c.line);
    }
}

}  // namespace
