// The platform layer: what a path names, folder listings, folders made,
// locks between open files.
#include "io/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(FileSystem, KindsAndExistence) {
    TempDir dir;
    testsupport::writeText(dir / "x.RAW", "x");
    // A named pipe is neither a regular file nor a folder, which makes it the sample for
    // FileKind::Other.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The target is never created, so the two queries must disagree about this name: fileKind
    // finds nothing behind the link, while exists still reports the link itself.
    fs::create_symlink(dir / "gone", dir / "dangling");
    // A path that runs through a regular file, as x.RAW/below does, counts as Missing just like an
    // unused name.
    const struct {
        std::string path;
        io::FileKind kind;
        bool exists;
    } cases[] = {
        {dir.path().string(), io::FileKind::Folder, true},
        {dir.dir(), io::FileKind::Folder, true},
        {(dir / "x.RAW").string(), io::FileKind::File, true},
        {(dir / "pipe").string(), io::FileKind::Other, true},
        {(dir / "none").string(), io::FileKind::Missing, false},
        {(dir / "x.RAW" / "below").string(), io::FileKind::Missing, false},
        // A link to nothing still takes the name: writing there replaces it.
        {(dir / "dangling").string(), io::FileKind::Missing, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(io::fileKind(c.path), c.kind) << c.path;
        EXPECT_EQ(io::exists(c.path), c.exists) << c.path;
    }
}

TEST(FileSystem, ListsAFolderWithTheKindOfEachEntry) {
    TempDir dir;
    testsupport::writeText(dir / "a.RAW", "");
    // The folder carries the file's extension, so isFolder cannot be right by looking at names
    // alone.
    fs::create_directory(dir / "sub.RAW");
    auto entries = io::listFolder(dir.dir());
    ASSERT_TRUE(entries.has_value());
    // Sorting fixes the indexes used below; the test asks nothing of the order in which listFolder
    // returns its entries.
    std::sort(entries->begin(), entries->end(),
              [](const io::FolderEntry& x, const io::FolderEntry& y) { return x.name < y.name; });
    ASSERT_EQ(entries->size(), 2u) << "no . and ..";
    EXPECT_EQ((*entries)[0].name, "a.RAW");
    EXPECT_FALSE((*entries)[0].isFolder);
    EXPECT_EQ((*entries)[1].name, "sub.RAW");
    EXPECT_TRUE((*entries)[1].isFolder);
    // A folder that is not there and a path naming a file give no list at all, which a caller can
    // tell from an empty one.
    EXPECT_FALSE(io::listFolder(dir.dir() + "missing/").has_value());
    EXPECT_FALSE(io::listFolder((dir / "a.RAW").string()).has_value());
}

TEST(FileSystem, CreatesMissingFoldersOnTheWay) {
    TempDir dir;
    EXPECT_TRUE(io::createFolders((dir / "a" / "b" / "c").string()));
    EXPECT_EQ(io::fileKind((dir / "a" / "b" / "c").string()), io::FileKind::Folder);
    EXPECT_TRUE(io::createFolders((dir / "a" / "b").string() + "/")) << "already there";
    testsupport::writeText(dir / "file", "");
    // A regular file in the middle of the path cannot become a folder, so the call has to fail.
    EXPECT_FALSE(io::createFolders((dir / "file" / "d").string()));
}

TEST(FileSystem, AnExclusiveLockKeepsOutEveryOtherOpenFile) {
    TempDir dir;
    const std::string path = (dir / "db.lock").string();
    io::OpenFile first, second;
    ASSERT_TRUE(first.openForLocking(path));
    // Opening takes no lock: both opens succeed on the same path, and only tryLock decides who
    // holds it.
    ASSERT_TRUE(second.openForLocking(path));
    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock()) << "held through the other open file, even in this process";
    first.close();
    // The refused attempt above leaves second open and usable, so it can try again without
    // reopening.
    EXPECT_TRUE(second.tryLock()) << "released when the holder closes";
}
