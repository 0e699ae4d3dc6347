#include "io/FileIO.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
fs::path freshDir() {
    std::string t = (fs::temp_directory_path() / "ambertide-io-XXXXXX").string();
    return fs::path(mkdtemp(t.data()));
}
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
size_t entries(const fs::path& d) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}
}  // namespace

TEST(AtomicFileWriter, ReplacesTheTargetOnlyOnCommit) {
    fs::path dir = freshDir();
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
    fs::remove_all(dir);
}

TEST(AtomicFileWriter, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
    fs::path dir = freshDir();
    fs::path target = dir / "sensdb.ini";
    std::ofstream(target) << "[1]\nLine = 5\n";
    {
        io::AtomicFileWriter w(target.string());
        ASSERT_TRUE(w.open());
        w.write("half", 4);
    }  // destroyed without commit, as after a failure
    EXPECT_EQ(slurp(target), "[1]\nLine = 5\n");
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(AtomicFileWriter, MissingFolderFailsCleanly) {
    fs::path dir = freshDir();
    io::AtomicFileWriter w((dir / "nowhere" / "x.DNG").string());
    EXPECT_FALSE(w.open());
    EXPECT_FALSE(w.write("x", 1));
    EXPECT_FALSE(w.commit());
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    fs::remove_all(dir);
}

TEST(FileIO, ReadsWholeFilesAndRanges) {
    fs::path dir = freshDir();
    std::ofstream(dir / "f", std::ios::binary) << "0123456789";
    EXPECT_EQ(io::fileLength((dir / "f").string()).value_or(0), 10u);
    EXPECT_FALSE(io::fileLength((dir / "missing").string()).has_value());
    EXPECT_FALSE(io::fileLength(dir.string()).has_value());  // a folder is no file
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(io::fileLength((dir / "pipe").string()).has_value());  // and a pipe is not read (nor waited for)
    std::vector<uint8_t> all;
    ASSERT_TRUE(io::readWholeFile((dir / "f").string(), all));
    EXPECT_EQ(std::string(all.begin(), all.end()), "0123456789");
    io::InputFile in;
    ASSERT_TRUE(in.open((dir / "f").string()));
    char buf[8] = {};
    EXPECT_EQ(in.readAt(7, buf, 8), 3u);  // short read at the end
    EXPECT_EQ(std::string(buf, 3), "789");
    fs::remove_all(dir);
}
