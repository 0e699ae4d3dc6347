// The platform layer: what a path names, folder listings, folders made,
// locks between open files.
#include "io/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

#ifdef __linux__
// The processors a run counts are those it may run on: a thread narrowed to
// fewer (as `taskset -c 2-14` narrows a program) sees only those.
TEST(FileSystem, UsableProcessorsAreThoseOfTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(io::usableProcessors(), unsigned(CPU_COUNT(&all)));
    std::vector<size_t> allowed;
    for (size_t cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    for (size_t keep = 1; keep <= allowed.size(); ++keep) {
        unsigned seen = 0;
        // The mask is the thread's own: narrowed on a thread of the test's.
        std::thread([&] {
            cpu_set_t narrow;
            CPU_ZERO(&narrow);
            for (size_t i = 0; i < keep; ++i) CPU_SET(allowed[i], &narrow);
            if (::sched_setaffinity(0, sizeof narrow, &narrow) == 0) seen = io::usableProcessors();
        }).join();
        EXPECT_EQ(seen, keep);
    }
}
#endif

TEST(FileSystem, KindsAndExistence) {
    TempDir dir;
    testsupport::writeText(dir / "x.RAW", "x");
    struct Case {
        std::string path;
        io::FileKind kind;
        bool exists;
    };
    std::vector<Case> cases = {
        {dir.path().string(), io::FileKind::Folder, true},
        {dir.dir(), io::FileKind::Folder, true},
        {(dir / "x.RAW").string(), io::FileKind::File, true},
        {(dir / "none").string(), io::FileKind::Missing, false},
        {(dir / "x.RAW" / "below").string(), io::FileKind::Missing, false},
    };
#ifndef _WIN32
    // Named pipes and links to nothing, which Windows' file systems do not
    // make for a user.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "gone", dir / "dangling");
    cases.push_back({(dir / "pipe").string(), io::FileKind::Other, true});
    // A link to nothing still takes the name: writing there replaces it.
    cases.push_back({(dir / "dangling").string(), io::FileKind::Missing, true});
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(io::fileKind(c.path), c.kind) << c.path;
        EXPECT_EQ(io::exists(c.path), c.exists) << c.path;
    }
}

TEST(FileSystem, TheIdentityOfAFileIsTheSameHoweverItsPathIsSpelled) {
    TempDir dir;
    testsupport::writeText(dir / "a.RAW", "a");
    testsupport::writeText(dir / "b.RAW", "a");
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "a.RAW", dir / "sub" / "linked.RAW");
    const auto a = io::fileIdentity((dir / "a.RAW").string());
    ASSERT_TRUE(a.has_value());
    std::vector<std::string> spellings = {dir.dir() + "./a.RAW", dir.dir() + "sub/../a.RAW",
                                          (dir / "sub" / "linked.RAW").string()};
#ifdef _WIN32
    spellings.push_back(dir.dir() + "A.raw");  // names differ not by case there
#else
    fs::create_symlink(dir / "a.RAW", dir / "link");
    spellings.push_back((dir / "link").string());
#endif
    for (const std::string& spelling : spellings) EXPECT_EQ(io::fileIdentity(spelling), a) << spelling;
    // Another file of the same bytes, a folder, and nothing at all.
    EXPECT_NE(io::fileIdentity((dir / "b.RAW").string()), a);
    const auto folder = io::fileIdentity((dir / "sub").string());
    ASSERT_TRUE(folder.has_value());
    EXPECT_NE(folder, a);
    EXPECT_EQ(io::fileIdentity(dir.dir() + "sub/"), folder);
    EXPECT_FALSE(io::fileIdentity((dir / "none").string()).has_value());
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
