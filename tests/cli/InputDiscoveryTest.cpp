#include "cli/InputDiscovery.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// The names of folder in the order the system lists them.
std::vector<std::string> listingOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr) names.push_back(e->d_name);
    if (d) ::closedir(d);
    return names;
}

struct Resolved {
    int status;
    RunConfig cfg;
    std::string out;
};

Resolved resolve(const std::string& value) {
    Resolved r{0, RunConfig{}, {}};
    Console errors;
    testing::internal::CaptureStdout();
    r.status = resolveInput(value, r.cfg, errors);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

TEST(ListImageFiles, KeepsRawFilesAndCameraSizeDngsInListingOrder) {
    TempDir dir;
    clitest::makeFile(dir / "a.RAW");
    clitest::makeFile(dir / "b.raw");
    clitest::makeFile(dir / "c.DNG", CameraDngSize);
    clitest::makeFile(dir / "d.DNG", CameraDngSize + 1);
    clitest::makeFile(dir / "d2.DNG", CameraDngSize - 1);
    clitest::makeFile(dir / "e.JPG");
    clitest::makeFile(dir / "g.dng", CameraDngSize);
    clitest::makeFile(dir / "h.RAW.JPG");
    clitest::makeFile(dir / "i.JPG.RAW");
    clitest::makeFile(dir / "RAW");  // no dot: the whole name is its extension
    fs::create_directory(dir / "f.RAW");
    fs::create_directory(dir / "k.DNG");

    std::vector<std::string> expected;
    for (const auto& name : listingOrder(dir.dir()))
        if (name == "a.RAW" || name == "c.DNG" || name == "i.JPG.RAW" || name == "RAW") expected.push_back(name);
    EXPECT_EQ(listImageFiles(dir.dir()), expected);
    EXPECT_EQ(expected.size(), 4u);
}

TEST(ListImageFiles, FolderThatCannotBeListedGivesNothing) {
    TempDir dir;
    EXPECT_TRUE(listImageFiles(dir.dir()).empty());
    EXPECT_TRUE(listImageFiles(dir.dir() + "missing/").empty());
    clitest::makeFile(dir / "file.RAW");
    EXPECT_TRUE(listImageFiles(dir.dir() + "file.RAW/").empty());
}

TEST(InputDiscovery, FoldersAndReadableFiles) {
    TempDir dir;
    clitest::makeFile(dir / "x.RAW");
    EXPECT_TRUE(isFolder(dir.dir().c_str()));
    EXPECT_TRUE(isFolder(dir.path().c_str()));
    EXPECT_FALSE(isFolder((dir / "x.RAW").c_str()));
    EXPECT_FALSE(isFolder((dir / "none").c_str()));
    EXPECT_TRUE(isReadableFile((dir / "x.RAW").c_str()));
    EXPECT_FALSE(isReadableFile((dir / "none").c_str()));
}

TEST(InputDiscovery, FolderValueGetsItsSeparatorAndIsScanned) {
    TempDir dir;
    clitest::makeFile(dir / "L1000001.RAW");
    Resolved r = resolve(dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.cfg.inputDir, dir.dir());
    EXPECT_EQ(r.cfg.fileList, std::vector<std::string>{"L1000001.RAW"});

    r = resolve(dir.dir());  // already ends with a separator
    EXPECT_EQ(r.cfg.inputDir, dir.dir());
    EXPECT_EQ(r.out, "");
}

TEST(InputDiscovery, EmptyFolderIsErrorFive) {
    TempDir dir;
    clitest::makeFile(dir / "L1000001.JPG");
    Resolved r = resolve(dir.path().string());
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "Error #0005: No RAW files found in folder.\n");
}

TEST(InputDiscovery, OneImageIsFoundWithOrWithoutItsExtension) {
    TempDir dir;
    clitest::makeFile(dir / "L1000001.RAW");
    clitest::makeFile(dir / "L1000002.DNG", CameraDngSize);
    clitest::makeFile(dir / "L1000003.DNG", MaxNamedDngSize);  // the largest accepted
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Resolved r = resolve(c.value);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.cfg.inputDir, folder);
        EXPECT_EQ(r.cfg.fileList, std::vector<std::string>{c.name});
    }

    // A bare name is relative to the working folder and leaves inputDir empty.
    clitest::WorkingFolder cwd(dir.path());
    Resolved r = resolve("L1000001");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.cfg.inputDir, "");
    EXPECT_EQ(r.cfg.fileList, std::vector<std::string>{"L1000001.RAW"});
}

TEST(InputDiscovery, UnsupportedOrMissingImageIsErrorTwo) {
    TempDir dir;
    clitest::makeFile(dir / "X.JPG");
    clitest::makeFile(dir / "X.raw");
    clitest::makeFile(dir / "X.dng", CameraDngSize);
    for (const char* name : {"X.JPG", "X.raw", "X.dng", "X", "Y", "Y.RAW"}) {
        SCOPED_TRACE(name);
        Resolved r = resolve(dir.dir() + name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "Error #0002: Given input (-i) is not a folder or supported RAW file.\n");
    }
}

TEST(InputDiscovery, LargeDngIsErrorNineteenWithItsName) {
    TempDir dir;
    clitest::makeFile(dir / "L1000001.DNG", MaxNamedDngSize + 1);
    for (const char* value : {"L1000001", "L1000001.DNG"}) {
        SCOPED_TRACE(value);
        Resolved r = resolve(dir.dir() + value);
        EXPECT_EQ(r.status, 19);
        EXPECT_EQ(r.out, "L1000001.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n");
    }
}

TEST(InputDiscovery, OutputFolder) {
    TempDir dir;
    clitest::makeFile(dir / "file");
    Console errors;
    RunConfig cfg;
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolveOutput(dir.path().string(), cfg, errors), 0);
    EXPECT_EQ(cfg.outputDir, dir.dir());
    EXPECT_EQ(resolveOutput(dir.dir(), cfg, errors), 0);
    EXPECT_EQ(cfg.outputDir, dir.dir());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    for (std::string bad : {dir.dir() + "missing", dir.dir() + "file", std::string()}) {
        SCOPED_TRACE(bad);
        testing::internal::CaptureStdout();
        EXPECT_EQ(resolveOutput(bad, cfg, errors), 4);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Error #0004: Given output folder (-o) does not exist or is no folder.\n");
    }
}

}  // namespace
