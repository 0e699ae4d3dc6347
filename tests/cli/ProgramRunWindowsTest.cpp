// The Windows program as a user runs it: folders named in any script and
// given in every form Windows knows, the program's folder and the user's
// database folder, output whose lines end as on every other system, and the
// write that Windows refuses (a read-only DNG, a DNG another program holds
// open) or that is cut short by the end of the process, neither of which
// may damage the DNG that was there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "CliTestSupport.h"
#include "cli/InputDiscovery.h"
#include "io/WideText.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const char* const kLensDatabase = "[100001]\nModel=Summicron-M 1:2/50\nAperture=2\n";
// Followed by Windows' reason.
const std::string kWriteFailed = "L1000001.DNG: Error #0020: Unable to write DNG file: ";

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string forwardSlashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

class WindowsProgram : public testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) { return testsupport::runProgram(programDir.path(), args); }
    TempDir programDir;
    TempDir work;
};

TEST_F(WindowsProgram, FoldersInAnyScriptAndEveryFormOfPath) {
    // "Été à Zürich" and a name in a script of no Western code page.
    const fs::path photos = work.path() / fs::u8path("\xC3\x89t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich");
    const fs::path out = work.path() / fs::u8path("\xE5\x86\x99\xE7\x9C\x9F");
    fs::create_directories(photos);
    fs::create_directories(out);
    ASSERT_TRUE(fixtures::writePair(photos, "L1000001", {}));
    const std::string folder = photos.u8string();
    const std::string file = folder + "\\L1000001";
    const std::vector<std::vector<std::string>> commandLines = {
        {"-i", backslashed(folder)},                          // C:\...\card
        {"-i", backslashed(folder) + "\\", "-r"},             // C:\...\card\ .
        {"-i", forwardSlashed(folder), "-r"},                 // C:/.../card
        {"-i", backslashed(file), "-r"},                      // one image, without its extension
        {"-i", forwardSlashed(file) + ".RAW", "-r"},
        {"-i", folder, "-o", backslashed(out.u8string()) + "\\"},
    };
    for (const auto& args : commandLines) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitStatus, 0) << args[1] << "\n" << r.out;
        EXPECT_EQ(r.out, "\nImage: L1000001.RAW\n\n\nDone: 1 converted.\n") << args[1];
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << "lines end with \\n alone, as on Linux";
    }
    EXPECT_EQ(namesIn(photos), (std::vector<std::string>{"L1000001.DNG", "L1000001.JPG", "L1000001.RAW"}));
    EXPECT_EQ(namesIn(out), std::vector<std::string>{"L1000001.DNG"});
    EXPECT_EQ(testsupport::readText(out / "L1000001.DNG"), testsupport::readText(photos / "L1000001.DNG"));
}

TEST_F(WindowsProgram, DatabasesBesideTheProgramFileAndInAppData) {
    TempDir photos;
    clitest::makeFile(photos / "L1000001.DNG", CameraDngSize);
    const std::vector<std::string> args{"-l", "-i", photos.path().u8string()};
    const std::string skipped =
        "\nImage: L1000001.DNG\n\nFile L1000001.DNG already exists!\n"
        "That DNG is the input itself: -r repairs it in place, -o FOLDER writes the repaired copy there.\n"
        "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n";
    // Neither beside the program nor in %APPDATA%\ambertide\: -l cannot work.
    testsupport::writeText(work / "lensdb.ini", kLensDatabase);  // the working folder does not count
    EXPECT_EQ(testsupport::runProgram(programDir.path(), args, work.path()).exitStatus, 12);
    // %APPDATA%\ambertide\lensdb.ini (runProgram's APPDATA is programDir\config).
    fs::create_directories(programDir / "config" / "ambertide");
    testsupport::writeText(programDir / "config" / "ambertide" / "lensdb.ini", kLensDatabase);
    RunResult r = testsupport::runProgram(programDir.path(), args, work.path());
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out, skipped);

    // Started by name alone from another folder, found on PATH: the folder
    // the system says the program file is in, not the working folder.
    TempDir bin;
    fs::copy_file(testsupport::programPath(), bin / "ambertide.exe");
    testsupport::writeText(bin / "lensdb.ini", kLensDatabase);
    const std::wstring savedPath = ::_wgetenv(L"PATH") ? ::_wgetenv(L"PATH") : L"";
    const std::wstring savedAppData = ::_wgetenv(L"APPDATA") ? ::_wgetenv(L"APPDATA") : L"";
    ::SetEnvironmentVariableW(L"PATH", (bin.path().wstring() + L";" + savedPath).c_str());
    ::SetEnvironmentVariableW(L"APPDATA", (work.path() / "none").wstring().c_str());
    std::vector<std::string> byName{"ambertide"};
    byName.insert(byName.end(), args.begin(), args.end());
    r = testsupport::runCommand(byName, work.path());
    ::SetEnvironmentVariableW(L"PATH", savedPath.c_str());
    ::SetEnvironmentVariableW(L"APPDATA", savedAppData.empty() ? nullptr : savedAppData.c_str());
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out, skipped);
}

TEST_F(WindowsProgram, ADngWindowsWillNotReplaceStaysAsItWas) {
    TempDir photos;
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", {}));
    const fs::path dng = photos / "L1000001.DNG";
    const std::vector<std::string> convert{"-i", photos.dir(), "-r"};

    testsupport::writeText(dng, "the DNG of yesterday");
    ASSERT_TRUE(::SetFileAttributesW(dng.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    RunResult r = run(convert);
    EXPECT_EQ(r.exitStatus, 20);
    EXPECT_NE(r.out.find("\n" + kWriteFailed), std::string::npos) << r.out;
    ::SetFileAttributesW(dng.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(testsupport::readText(dng), "the DNG of yesterday");
    EXPECT_EQ(namesIn(photos.path()), (std::vector<std::string>{"L1000001.DNG", "L1000001.JPG", "L1000001.RAW"}));

    // A viewer holds the DNG open and lets others only read it.
    HANDLE viewer = ::CreateFileW(dng.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    r = run(convert);
    EXPECT_EQ(r.exitStatus, 20);
    EXPECT_NE(r.out.find("\n" + kWriteFailed), std::string::npos) << r.out;
    ::CloseHandle(viewer);
    EXPECT_EQ(testsupport::readText(dng), "the DNG of yesterday");
    EXPECT_EQ(namesIn(photos.path()), (std::vector<std::string>{"L1000001.DNG", "L1000001.JPG", "L1000001.RAW"}));

    r = run(convert);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_NE(testsupport::readText(dng), "the DNG of yesterday");
}

// The program started with its output thrown away, and ended from outside
// as soon as its temporary file is in folder (or when it has finished).
// True when it was ended while writing.
bool endWhileWriting(const fs::path& programDir, const std::vector<std::string>& args, const fs::path& folder) {
    const fs::path copy = programDir / "ambertide.exe";
    if (!fs::exists(copy)) fs::copy_file(testsupport::programPath(), copy);
    std::wstring line = L"\"" + copy.wstring() + L"\"";
    for (const std::string& arg : args) line += L" \"" + io::wideText(arg) + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(copy.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &start, &child))
        return false;
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing && ::WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT &&
           std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : namesIn(folder))
            if (name.rfind(".L1000001.DNG.ambertide-", 0) == 0) writing = true;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writing) ::TerminateProcess(child.hProcess, 1);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return writing;
}

TEST_F(WindowsProgram, AnEndedWriteLeavesTheOldDngAndALaterRunRemovesItsTemporaryFile) {
    TempDir reference, photos;
    const auto camera = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    ASSERT_TRUE(testsupport::writeBytes(reference / "L1000001.DNG", camera));
    ASSERT_EQ(run({"-i", reference.dir(), "-r"}).exitStatus, 0);
    const std::string original(camera.begin(), camera.end());
    const std::string repaired = testsupport::readText(reference / "L1000001.DNG");

    // Ended from outside while it writes; should the end come only after
    // the rename (the moment is not ours to choose), once more.
    std::vector<std::string> left;
    for (int attempt = 0; attempt < 5 && left.size() < 2; ++attempt) {
        ASSERT_TRUE(testsupport::writeBytes(photos / "L1000001.DNG", camera));
        endWhileWriting(programDir.path(), {"-i", photos.dir(), "-r"}, photos.path());
        const std::string now = testsupport::readText(photos / "L1000001.DNG");
        EXPECT_TRUE(now == original || now == repaired) << "attempt " << attempt << ": " << now.size() << " bytes";
        left = namesIn(photos.path());
    }
    ASSERT_EQ(left.size(), 2u) << "no run was ended while it wrote";
    const std::string& leftover = left[0];  // the hidden name sorts first
    EXPECT_EQ(leftover.rfind(".L1000001.DNG.ambertide-", 0), 0u) << leftover;

    // Older than the hour within which a writer on another machine may still be at it.
    const fs::path file = photos.path() / fs::u8path(leftover);
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(2));
    const RunResult later = run({"-i", photos.dir(), "-r"});
    EXPECT_EQ(later.out.rfind("Removed " + leftover + ", left by an interrupted run.\n", 0), 0u) << later.out;
    EXPECT_EQ(later.exitStatus, 0) << later.out;
    EXPECT_EQ(namesIn(photos.path()), std::vector<std::string>{"L1000001.DNG"});
}

}  // namespace
