#include "io/FileIO.h"
#include "io/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
size_t entries(const fs::path& d) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}
}  // namespace

TEST(AtomicFileWriter, ReplacesTheTargetOnlyOnCommit) {
    const testsupport::TempDir folder;
    const fs::path& dir = folder.path();
    fs::path target = dir / "out.bin";
    std::ofstream(target) << "old content";
    {
        io::AtomicFileWriter w(target.string());
        ASSERT_TRUE(w.open());
        w.write("new", 3);
        EXPECT_EQ(slurp(target), "old content");  // still the old file while writing
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(entries(dir), 1u);  // no temporary left behind
}

TEST(AtomicFileWriter, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
    const testsupport::TempDir folder;
    const fs::path& dir = folder.path();
    fs::path target = dir / "sensdb.ini";
    std::ofstream(target, std::ios::binary) << "[1]\nLine = 5\n";
    {
        io::AtomicFileWriter w(target.string());
        ASSERT_TRUE(w.open());
        w.write("half", 4);
    }  // destroyed without commit, as after a failure
    EXPECT_EQ(slurp(target), "[1]\nLine = 5\n");
    EXPECT_EQ(entries(dir), 1u);
}

TEST(AtomicFileWriter, MissingFolderFailsCleanly) {
    const testsupport::TempDir folder;
    const fs::path& dir = folder.path();
    io::AtomicFileWriter w((dir / "nowhere" / "x.DNG").string());
    EXPECT_FALSE(w.open());
    EXPECT_FALSE(w.write("x", 1));
    EXPECT_FALSE(w.commit());
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(FileIO, ReadsWholeFilesAndRanges) {
    const testsupport::TempDir folder;
    const fs::path& dir = folder.path();
    std::ofstream(dir / "f", std::ios::binary) << "0123456789";
    EXPECT_EQ(io::fileLength((dir / "f").string()).value_or(0), 10u);
    EXPECT_FALSE(io::fileLength((dir / "missing").string()).has_value());
    EXPECT_FALSE(io::fileLength(dir.string()).has_value());  // a folder is no file
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(io::fileLength((dir / "pipe").string()).has_value());  // and a pipe is not read (nor waited for)
#endif
    std::vector<uint8_t> all;
    ASSERT_TRUE(io::readWholeFile((dir / "f").string(), all));
    EXPECT_EQ(std::string(all.begin(), all.end()), "0123456789");
    io::InputFile in;
    ASSERT_TRUE(in.open((dir / "f").string()));
    char buf[8] = {};
    EXPECT_EQ(in.readAt(7, buf, 8), 3u);  // short read at the end
    EXPECT_EQ(std::string(buf, 3), "789");
}

TEST(AtomicFileWriter, WhileWritingNoFileAScanTakesIsThere) {
    const testsupport::TempDir folder;
    const fs::path& dir = folder.path();
    io::AtomicFileWriter w((dir / "L1000001.DNG").string());
    ASSERT_TRUE(w.open());
    w.write("data", 4);
    // Nothing at all (a file without a name), or one hidden temporary name.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind(".L1000001.DNG.ambertide-" + std::to_string(io::currentProcessId()) + "-", 0), 0u) << name;
    }
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(entries(dir), 1u);
}

TEST(AtomicFileWriter, LeftoversOfEndedRunsAreRemovedAndNothingElse) {
    const testsupport::TempDir folder;
    const fs::path& dir = folder.path();
    const std::string ended = std::to_string(testsupport::endedProcessId()), running = std::to_string(io::currentProcessId());
    const std::vector<std::string> removed{".L1000001.DNG.ambertide-" + ended + "-a1B2c3",
                                           ".sensdb.ini.ambertide-" + ended + "-XyZ789"};
    const std::vector<std::string> kept{
        ".L1000002.DNG.ambertide-" + running + "-a1B2c3",  // its run still goes on
        "L1000003.DNG.ambertide-" + ended + "-a1B2c3",     // not hidden: not a name the writer gives
        ".L1000004.DNG.ambertide-" + ended + "-a1B2",      // suffix too short
        ".L1000005.DNG.ambertide--a1B2c3",                 // no process id
        ".L1000006.DNG.partial-" + ended + "-a1B2c3",
        "L1000007.DNG"};
    for (const auto& name : removed) std::ofstream(dir / name) << "x";
    for (const auto& name : kept) std::ofstream(dir / name) << "x";
    fs::create_directory(dir / (".L1000008.DNG.ambertide-" + ended + "-a1B2c3"));  // a folder stays

    auto gone = io::removeLeftoverTemporaries(dir.string() + "/");
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, removed);
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(entries(dir), kept.size() + 1);
}
