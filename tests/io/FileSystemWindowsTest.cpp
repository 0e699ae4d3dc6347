// The Windows half of the platform layer: names in any script, both
// separators and drive roots, and the writer's replace-and-flush path with
// the two targets Windows refuses to replace (a read-only file, a file
// another handle holds open), which must leave the old file as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/FileIO.h"
#include "io/FileSystem.h"
#include "io/WideText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// The names in folder, sorted, in UTF-8.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const io::FolderEntry& entry : io::listFolder(folder).value_or(std::vector<io::FolderEntry>{}))
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!io::readWholeFile(path, bytes)) return "(unreadable)";
    return std::string(bytes.begin(), bytes.end());
}

bool write(const std::string& path, const std::string& text) {
    return io::writeFileAtomically(path, text.data(), text.size());
}

// A folder in the test's folder whose name is not in any one code page.
const char* const kForeignName = "\xC3\x89t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich \xE5\x86\x99\xE7\x9C\x9F";  // "Été à Zürich 写真"

}  // namespace

TEST(WindowsFileSystem, NamesInAnyScriptAreKeptAsTheyAre) {
    TempDir dir;
    const std::string folder = dir.dir() + kForeignName;
    ASSERT_TRUE(io::createFolders(folder + "\\sub"));
    EXPECT_EQ(io::fileKind(folder), io::FileKind::Folder);
    ASSERT_TRUE(write(folder + "/L\xC3\xA9" "1000001.RAW", "raw"));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"L\xC3\xA9" "1000001.RAW", "sub"}));
    EXPECT_EQ(contentOf(folder + "\\L\xC3\xA9" "1000001.RAW"), "raw");
    // The system has the same name: the one std::filesystem reads back in UTF-16.
    EXPECT_TRUE(fs::is_directory(fs::path(io::wideText(folder))));
    EXPECT_EQ(namesIn(dir.dir()), std::vector<std::string>{kForeignName});
}

TEST(WindowsFileSystem, BothSeparatorsAndDriveRoots) {
    TempDir dir;
    const std::string back = dir.path().string();  // C:\...\ambertide-test-...
    std::string forward = back;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    ASSERT_TRUE(write(back + "\\a.RAW", "a"));
    for (const std::string& folder : {back, back + "\\", forward, forward + "/"}) {
        EXPECT_EQ(io::fileKind(folder), io::FileKind::Folder) << folder;
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a.RAW"}) << folder;
        EXPECT_EQ(io::fileKind(folder + (folder.back() == '/' || folder.back() == '\\' ? "" : "/") + "a.RAW"),
                  io::FileKind::File);
    }
    const std::string drive = back.substr(0, 2);  // "C:"
    for (const std::string& root : {drive + "\\", drive + "/"}) {
        EXPECT_EQ(io::fileKind(root), io::FileKind::Folder) << root;
        EXPECT_TRUE(io::listFolder(root).has_value()) << root;
    }
    EXPECT_EQ(io::fileKind("Q:\\nowhere\\x.RAW"), io::FileKind::Missing) << "a drive that is not there";
    // Made folder by folder from the drive down, whatever the separators.
    EXPECT_TRUE(io::createFolders(forward + "/one\\two/three"));
    EXPECT_EQ(io::fileKind(back + "\\one\\two\\three"), io::FileKind::Folder);
}

TEST(WindowsFileSystem, ProgramFolderComesFromTheSystemAndSettingsFromAppData) {
    const std::string folder = io::programFolder("somewhere-else\\not-this.exe", io::processEnvironment());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(folder, io::utf8Text(std::wstring(self, length)).substr(0, folder.size()));
    const auto env = [](const char* name) -> const char* {
        return std::string(name) == "APPDATA" ? "C:\\Users\\Jos\xC3\xA9\\AppData\\Roaming" : nullptr;
    };
    EXPECT_EQ(io::userConfigFolder(env), "C:\\Users\\Jos\xC3\xA9\\AppData\\Roaming\\");
    EXPECT_EQ(io::userConfigFolder([](const char*) -> const char* { return nullptr; }), "");
}

TEST(WindowsAtomicWrite, ReplacesTheTargetAndLeavesNothingElse) {
    TempDir dir;
    const std::string target = dir.dir() + kForeignName + ".DNG";
    ASSERT_TRUE(write(target, "old file"));
    {
        io::AtomicFileWriter writer(target);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write("new file", 8));
        // While it is written the old file is whole, and the temporary file
        // cannot be taken away by a run that cleans leftovers.
        EXPECT_EQ(contentOf(target), "old file");
        EXPECT_TRUE(io::removeLeftoverTemporaries(dir.dir(), [](const std::string&) { return true; }).empty());
        EXPECT_EQ(namesIn(dir.dir()).size(), 2u);
        ASSERT_TRUE(writer.commit());
    }
    EXPECT_EQ(contentOf(target), "new file");
    EXPECT_EQ(namesIn(dir.dir()), std::vector<std::string>{std::string(kForeignName) + ".DNG"});

    // Given up before the end (an error, or the run ended): the old file stays.
    {
        io::AtomicFileWriter writer(target);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write("half", 4));
    }
    EXPECT_EQ(contentOf(target), "new file");
    EXPECT_EQ(namesIn(dir.dir()).size(), 1u);
}

TEST(WindowsAtomicWrite, ATargetWindowsWillNotReplaceStaysAsItWas) {
    TempDir dir;
    const std::string readOnly = dir.dir() + "readonly.DNG", held = dir.dir() + "held.DNG";
    ASSERT_TRUE(write(readOnly, "old read-only"));
    ASSERT_TRUE(write(held, "old held"));
    ASSERT_TRUE(::SetFileAttributesW(io::widePath(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    // Another program (a viewer) holds the file open and lets others only read it.
    HANDLE viewer = ::CreateFileW(io::widePath(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);

    EXPECT_FALSE(write(readOnly, "new"));
    EXPECT_FALSE(write(held, "new"));
    EXPECT_EQ(contentOf(readOnly), "old read-only");
    EXPECT_EQ(contentOf(held), "old held");
    EXPECT_EQ(namesIn(dir.dir()), (std::vector<std::string>{"held.DNG", "readonly.DNG"})) << "no temporary left";

    // Once the viewer lets go, the write goes through.
    ::CloseHandle(viewer);
    EXPECT_TRUE(write(held, "new"));
    EXPECT_EQ(contentOf(held), "new");
    ::SetFileAttributesW(io::widePath(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
}
