// The cards and disks photographers use, FAT32, exFAT and NTFS, through the
// FUSE drivers that Debian packages (fusefat, exfat-fuse, ntfs-3g): each test
// makes a small image file, mounts it under its own folder, runs the built
// program on it and unmounts it again on every path; and a card pulled out
// mid-run, through a fault-injecting FUSE layer of the tests' own
// (tests/fuse/faultfs.c). A machine without /dev/fuse, without the drivers
// or without the right to mount skips them and says why.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(RealFileSystem, NeedsLinuxMachinery) {
    GTEST_SKIP() << "mounts FAT32, exFAT and NTFS images through FUSE, which Windows does not have";
}
#else

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"
#include "support/Sha256.h"
#include "testdata/CameraDng.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

enum class FileSystemKind { Fat32, ExFat, Ntfs, NtfsIgnoringCase };

const char* nameOf(FileSystemKind kind) {
    switch (kind) {
        case FileSystemKind::Fat32: return "FAT32";
        case FileSystemKind::ExFat: return "exFAT";
        case FileSystemKind::Ntfs: return "NTFS";
        case FileSystemKind::NtfsIgnoringCase: return "NTFS, names ignoring case";
    }
    return "";
}

// The tools that make and mount a file system of the kind.
std::vector<const char*> toolsOf(FileSystemKind kind) {
    switch (kind) {
        case FileSystemKind::Fat32: return {"mkfs.fat", "fusefat", "fusermount"};
        case FileSystemKind::ExFat: return {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"};
        case FileSystemKind::Ntfs: return {"mkntfs", "ntfs-3g", "fusermount"};
        case FileSystemKind::NtfsIgnoringCase: return {"mkntfs", "lowntfs-3g", "fusermount"};
    }
    return {};
}

// A file system of the kind in an image file of the given size, mounted on
// path() through its FUSE driver while the object lives.
class Volume {
public:
    Volume(FileSystemKind kind, uint64_t megabytes) { why_ = mount(kind, megabytes); }
    ~Volume() {
        if (mounted_) {
            // A driver still busy a moment after the last run lets go soon;
            // a lazy unmount is the last resort.
            bool done = false;
            for (int attempt = 0; attempt < 20 && !done; ++attempt) {
                done = testsupport::runCommand({"fusermount", "-u", mountPoint().string()}).exitStatus == 0;
                if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!done) (void)testsupport::runCommand({"fusermount", "-u", "-z", mountPoint().string()});
        }
        if (!loopDevice_.empty()) (void)sbinCommand({"losetup", "-d", loopDevice_});
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& why() const { return why_; }
    // The folder that holds the mount point, which is its "vol".
    [[nodiscard]] const fs::path& place() const { return place_.path(); }
    [[nodiscard]] fs::path mountPoint() const { return place_ / "vol"; }

private:
    // Makes and mounts the file system; returns why it could not, or nothing.
    std::string mount(FileSystemKind kind, uint64_t megabytes) {
        for (const char* tool : toolsOf(kind))
            if (!testsupport::haveTool(tool) && !fs::exists(fs::path("/sbin") / tool))
                return std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
        const std::string image = (place_ / "volume.img").string();
        fs::create_directory(mountPoint());
        { std::ofstream(place_ / "volume.img"); }
        fs::resize_file(place_ / "volume.img", megabytes << 20);
        std::vector<std::string> make, mount;
        switch (kind) {
            case FileSystemKind::Fat32:
                make = {"mkfs.fat", "-F", "32", "-s", "1", image};
                mount = {"fusefat", "-o", "rw+", image, mountPoint().string()};
                break;
            case FileSystemKind::ExFat:
                make = {"mkfs.exfat", image};
                mount = {"mount.exfat-fuse"};  // it asks for a block device
                break;
            case FileSystemKind::Ntfs:
            case FileSystemKind::NtfsIgnoringCase:
                make = {"mkntfs", "-F", "-Q", image};
                mount = {kind == FileSystemKind::Ntfs ? "ntfs-3g" : "lowntfs-3g"};
                if (kind == FileSystemKind::NtfsIgnoringCase) mount.insert(mount.end(), {"-o", "ignore_case"});
                mount.insert(mount.end(), {image, mountPoint().string()});
                break;
        }
        if (std::string failed = step(make, "making the file system"); !failed.empty()) return failed;
        if (kind == FileSystemKind::ExFat) {
            const RunResult loop = sbinCommand({"losetup", "-f", "--show", image});
            if (loop.exitStatus != 0) return "no loop device for exFAT's driver: " + loop.err;
            loopDevice_ = loop.out.substr(0, loop.out.find('\n'));
            mount.insert(mount.end(), {loopDevice_, mountPoint().string()});
        }
        if (std::string failed = step(mount, "mounting it"); !failed.empty()) return failed;
        mounted_ = true;
        return {};
    }
    static RunResult sbinCommand(std::vector<std::string> argv) {
        if (!testsupport::haveTool(argv[0])) argv[0] = "/sbin/" + argv[0];
        return testsupport::runCommand(argv);
    }
    // Runs a command; returns why it failed, or nothing.
    static std::string step(const std::vector<std::string>& argv, const char* what) {
        const RunResult r = sbinCommand(argv);
        if (r.exitStatus == 0) return {};
        return std::string(what) + " failed (" + argv[0] + "): " + r.err + r.out.substr(0, 400);
    }

    TempDir place_;
    bool mounted_ = false;
    std::string loopDevice_;
    std::string why_;
};

#define SKIP_UNLESS_MOUNTED(volume) \
    if (!(volume).mounted()) GTEST_SKIP() << "cannot mount the file system here: " << (volume).why()

// Every file below root with its digest, hidden files included.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = testsupport::sha256OfFile(it->path());
    return files;
}

// A card as the camera fills it: two pairs (the camera's full JPG, for -e)
// and a camera DNG in another folder, written once.
const fs::path& cameraCard() {
    static TempDir card;
    const fs::path pictures = card / "DCIM" / "100LEICA";
    if (!fs::exists(pictures)) {
        fixtures::PairSpec withPicture;
        withPicture.jpeg.picture = fixtures::cameraPictureJpeg();
        fs::create_directories(pictures);
        EXPECT_TRUE(fixtures::writePair(pictures, "L1000001", withPicture));
        for (const char* extension : {".RAW", ".JPG"})
            fs::copy_file(pictures / ("L1000001" + std::string(extension)),
                          pictures / ("L1000002" + std::string(extension)));
        fs::create_directories(card / "DCIM" / "101LEICA");
        EXPECT_TRUE(fixtures::writeCameraDng(card / "DCIM" / "101LEICA" / "L1000003.DNG"));
    }
    return card.path();
}

// The card's files and their digests.
const std::map<std::string, std::string>& cameraCardFiles() {
    static const std::map<std::string, std::string> files = filesBelow(cameraCard());
    return files;
}

// A copy of the card below root, byte for byte: not every driver takes a
// copy of the permissions.
void writeCard(const fs::path& root) {
    const fs::path& card = cameraCard();
    for (auto it = fs::recursive_directory_iterator(card); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path target = root / fs::relative(it->path(), card);
        if (it->is_directory()) {
            fs::create_directories(target);
        } else {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(io::readWholeFile(it->path().string(), bytes));
            ASSERT_TRUE(testsupport::writeBytes(target, bytes));
        }
    }
}

// Runs the program in folder with the arguments, which name "vol" below it.
RunResult runIn(const fs::path& folder, const std::vector<std::string>& args) {
    static TempDir programDir;
    return clitest::runAmbertide(programDir.path(), args, folder);
}

class OnEveryFileSystem : public testing::TestWithParam<FileSystemKind> {};

// The test's name for a kind of file system.
std::string testNameOf(const testing::TestParamInfo<FileSystemKind>& kind) {
    const std::string name = nameOf(kind.param);
    return name == "FAT32" ? "Fat32" : name == "exFAT" ? "ExFat" : "Ntfs";
}

INSTANTIATE_TEST_SUITE_P(RealFileSystem, OnEveryFileSystem,
                         testing::Values(FileSystemKind::Fat32, FileSystemKind::ExFat, FileSystemKind::Ntfs),
                         testNameOf);

// A card converted in place and into an output folder on the card, and its
// camera DNG repaired in place, with -j 4, print and write what the same runs
// with -j 1 print and write on the machine's own disk, byte for byte.
TEST_P(OnEveryFileSystem, ACardIsConvertedAndRepairedAsOnTheMachinesOwnDisk) {
    Volume volume(GetParam(), 200);
    SKIP_UNLESS_MOUNTED(volume);
    TempDir reference;
    fs::create_directory(reference / "vol");
    writeCard(volume.mountPoint());
    writeCard(reference / "vol");
    const std::map<std::string, std::string>& inputs = cameraCardFiles();
    const std::vector<std::vector<std::string>> runs = {
        {"-i", "vol", "-a", "-e", "-z", "-j", "4"},
        {"-i", "vol", "-a", "-e", "-z", "-j", "4", "-o", "vol/out"},
        {"-i", "vol/DCIM/101LEICA", "-r", "-j", "4"},
    };
    fs::create_directories(volume.mountPoint() / "out");
    fs::create_directories(reference / "vol" / "out");
    for (const std::vector<std::string>& args : runs) {
        std::vector<std::string> oneByOne = args;
        *(std::find(oneByOne.begin(), oneByOne.end(), "-j") + 1) = "1";
        const RunResult there = runIn(volume.place(), args);
        const RunResult here = runIn(reference.path(), oneByOne);
        EXPECT_EQ(there.out, here.out) << nameOf(GetParam());
        EXPECT_EQ(there.exitStatus, here.exitStatus);
        EXPECT_EQ(there.exitStatus, 0) << there.out;
    }
    // Everything written is there, and no input was changed but the camera
    // DNG, which its repair replaced.
    const std::map<std::string, std::string> written = filesBelow(volume.mountPoint());
    EXPECT_EQ(written, filesBelow(reference / "vol"));
    for (const auto& [name, digest] : inputs)
        if (name != "DCIM/101LEICA/L1000003.DNG") {
            EXPECT_EQ(written.at(name), digest) << name;
        }
    for (const char* dng : {"DCIM/100LEICA/L1000001.DNG", "out/DCIM/100LEICA/L1000002.DNG",
                            "out/DCIM/101LEICA/L1000003.DNG"})
        EXPECT_EQ(written.count(dng), 1u) << dng;
}

// The machine's own disk holds a card copied from a camera whose folders
// differ only in case; the output goes to the file system of the kind.
class CaseOfNames : public testing::TestWithParam<FileSystemKind> {};

INSTANTIATE_TEST_SUITE_P(RealFileSystem, CaseOfNames,
                         testing::Values(FileSystemKind::Fat32, FileSystemKind::ExFat, FileSystemKind::Ntfs,
                                         FileSystemKind::NtfsIgnoringCase),
                         [](const testing::TestParamInfo<FileSystemKind>& kind) {
                             return kind.param == FileSystemKind::NtfsIgnoringCase ? std::string("NtfsIgnoringCase")
                                                                                   : testNameOf(kind);
                         });

TEST_P(CaseOfNames, FoldersOfOneNameButForCaseShareTheirDngWhereTheDiskSaysSo) {
    Volume volume(GetParam(), 120);
    SKIP_UNLESS_MOUNTED(volume);
    const fs::path card = volume.place() / "card" / "DCIM";
    for (const char* folder : {"100LEICA", "100leica"}) {
        fs::create_directories(card / folder);
        ASSERT_TRUE(fixtures::writePair(card / folder, "L1000001", {}));
    }
    const bool oneFile = GetParam() != FileSystemKind::Ntfs;
    const std::string progress =
        "\nImage 1 of 2: DCIM/100LEICA/L1000001.RAW\n\n\nImage 2 of 2: DCIM/100leica/L1000001.RAW\n\n";
    RunResult first[2];
    for (int i = 0; i < 2; ++i) {
        fs::remove_all(volume.mountPoint() / "DCIM");
        first[i] = runIn(volume.place(), {"-i", "card", "-a", "-o", "vol", "-j", i == 0 ? "1" : "8"});
        EXPECT_EQ(first[i].out, progress + (oneFile ? "File DCIM/100leica/L1000001.DNG already exists!\n\nDone: 1 converted, 1 "
                                                      "skipped (DNG exists, use -r to overwrite).\n"
                                                    : "\nDone: 2 converted.\n"))
            << nameOf(GetParam()) << " -j " << (i == 0 ? 1 : 8);
        EXPECT_EQ(first[i].exitStatus, 0);
    }
    EXPECT_EQ(filesBelow(volume.mountPoint()).size(), oneFile ? 1u : 2u);
    // With -r the second image may not put its picture in the place of the first's.
    const RunResult again = runIn(volume.place(), {"-i", "card", "-a", "-o", "vol", "-j", "8", "-r"});
    if (oneFile) {
        EXPECT_EQ(again.out, progress +
                                 "L1000001.DNG: Error #0027: DNG file would replace another picture: "
                                 "vol/DCIM/100leica/L1000001.DNG is the DNG of card/DCIM/100LEICA/L1000001.RAW.\n"
                                 "\nDone: 1 converted, 1 failed.\n");
        EXPECT_EQ(again.exitStatus, 27);
    } else {
        EXPECT_EQ(again.out, progress + "\nDone: 2 converted.\n");
    }
    // The run's question to the folders leaves nothing behind.
    EXPECT_EQ(filesBelow(volume.mountPoint()).size(), oneFile ? 1u : 2u);
}

// Folder names that only other systems fold: a name with a dot at its end
// (Windows drops it) and one written decomposed (as a Mac writes it) beside
// the same written composed.
const char* const kDottedFolder = "100LEICA.";
const char* const kComposedFolder = "\xC3\x89t\xC3\xA9";     // "Été", each letter one character
const char* const kDecomposedFolder = "E\xCC\x81te\xCC\x81";  // "Été", each letter and its accent

// A card below root with one pair in each of DCIM/100LEICA, 100LEICA.,
// Été decomposed and Été composed, the listing's order.
void writeCardOfFoldedNames(const fs::path& root) {
    for (const char* folder : {"100LEICA", kDottedFolder, kDecomposedFolder, kComposedFolder}) {
        fs::create_directories(root / "DCIM" / folder);
        ASSERT_TRUE(fixtures::writePair(root / "DCIM" / folder, "L1000001", {}));
    }
}

std::string foldedNamesProgress() {
    std::string progress;
    int n = 0;
    for (const char* folder : {"100LEICA", kDottedFolder, kDecomposedFolder, kComposedFolder})
        progress += "\nImage " + std::to_string(++n) + " of 4: DCIM/" + folder + "/L1000001.RAW\n\n";
    return progress;
}

// FAT32, exFAT and NTFS as their Linux drivers here keep names: none of them
// takes a name with a dot at its end, or a decomposed one, for another, and
// the run asks the disk rather than assume it, so every image gets its DNG.
TEST_P(CaseOfNames, NamesOnlyOtherSystemsFoldAreTheDisksOwnAnswer) {
    Volume volume(GetParam(), 160);
    SKIP_UNLESS_MOUNTED(volume);
    writeCardOfFoldedNames(volume.place() / "card");
    RunResult runs[2];
    for (int i = 0; i < 2; ++i) {
        fs::remove_all(volume.mountPoint() / "DCIM");
        runs[i] = runIn(volume.place(), {"-i", "card", "-a", "-o", "vol", "-j", i == 0 ? "1" : "8"});
    }
    // fusefat makes no name beyond ASCII: error 26 for those two images.
    const bool asciiOnly = GetParam() == FileSystemKind::Fat32;
    std::string expected;
    int n = 0;
    for (const char* folder : {"100LEICA", kDottedFolder, kDecomposedFolder, kComposedFolder}) {
        expected += "\nImage " + std::to_string(++n) + " of 4: DCIM/" + folder + "/L1000001.RAW\n\n";
        if (asciiOnly && n > 2)
            expected +=
                "vol/DCIM/" + std::string(folder) + "/: Error #0026: Unable to create output folder: Operation not permitted.\n";
    }
    expected += asciiOnly ? "\nDone: 2 converted, 2 failed.\n" : "\nDone: 4 converted.\n";
    const int status = asciiOnly ? 26 : 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[i].out, expected) << nameOf(GetParam()) << " -j " << (i == 0 ? 1 : 8);
        EXPECT_EQ(runs[i].exitStatus, status);
    }
    EXPECT_EQ(filesBelow(volume.mountPoint()).size(), asciiOnly ? 2u : 4u);
}

TEST(RealFileSystem, AFullVolumeIsError20ForEveryImageAndHoldsNoPartialFile) {
    Volume volume(FileSystemKind::ExFat, 16);
    SKIP_UNLESS_MOUNTED(volume);
    for (const char* name : {"L1000001", "L1000002"}) ASSERT_TRUE(fixtures::writePair(volume.place(), name, {}));
    for (const char* workers : {"1", "8"}) {
        const RunResult r = runIn(volume.place(), {"-i", ".", "-o", "vol", "-j", workers});
        std::string expected;
        for (const char* name : {"L1000001", "L1000002"})
            expected += std::string("\nImage ") + (name[7] == '1' ? "1" : "2") + " of 2: " + name + ".RAW\n\n" + name +
                        ".DNG: Error #0020: Unable to write DNG file: vol/" + name + ".DNG: No space left on device.\n";
        EXPECT_EQ(r.out, expected + "\nDone: 2 failed.\n") << "-j " << workers;
        EXPECT_EQ(r.exitStatus, 20);
        EXPECT_TRUE(filesBelow(volume.mountPoint()).empty());
    }
}

// The names in folder, hidden ones included.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A card has no files without a name: a run killed while it writes leaves
// its hidden temporary file, never a part of a DNG under the DNG's name. The
// next run converts the image again and leaves that file alone while it may
// still be written from elsewhere; one run after it is an hour old removes it.
TEST(RealFileSystem, ARunKilledWhileItWritesLeavesNoPartialDng) {
    Volume volume(FileSystemKind::ExFat, 120);
    SKIP_UNLESS_MOUNTED(volume);
    const fs::path card = volume.mountPoint();
    ASSERT_TRUE(fixtures::writePair(card, "L1000001", {}));
    const std::map<std::string, std::string> inputs = filesBelow(card);
    static TempDir programDir;
    const pid_t pid = clitest::startProgram(programDir.path(), {"-i", "vol"}, volume.place());
    ASSERT_GT(pid, 0);
    std::string leftover;
    for (int wait = 0; wait < 20000 && leftover.empty(); ++wait) {
        for (const std::string& name : namesIn(card))
            if (clitest::isProgramTemporary(name)) leftover = name;
        if (leftover.empty()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_FALSE(leftover.empty()) << "the run wrote no temporary file";
    if (fs::exists(card / "L1000001.DNG")) GTEST_SKIP() << "the run ended before it was killed";
    EXPECT_EQ(namesIn(card), (std::vector<std::string>{leftover, "L1000001.JPG", "L1000001.RAW"}));

    const RunResult next = runIn(volume.place(), {"-i", "vol"});
    EXPECT_EQ(next.out, "\nImage: L1000001.RAW\n\n\nDone: 1 converted.\n");
    EXPECT_EQ(namesIn(card), (std::vector<std::string>{leftover, "L1000001.DNG", "L1000001.JPG", "L1000001.RAW"}));
    // Both times set: exFAT's driver leaves a modification time alone that
    // comes without its access time.
    const timeval twoHoursAgo[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimes((card / leftover).c_str(), twoHoursAgo), 0);
    const RunResult later = runIn(volume.place(), {"-i", "vol"});
    EXPECT_EQ(later.out, "Removed " + leftover + ", left by an interrupted run.\n\nImage: L1000001.RAW\n\n"
                         "File L1000001.DNG already exists!\n\nDone: 1 skipped (DNG exists, use -r to overwrite).\n");
    EXPECT_EQ(namesIn(card), (std::vector<std::string>{"L1000001.DNG", "L1000001.JPG", "L1000001.RAW"}));
    const std::map<std::string, std::string> after = filesBelow(card);
    for (const auto& [name, digest] : inputs) EXPECT_EQ(after.at(name), digest) << name;
}

// A folder seen through the tests' own FUSE layer (tests/fuse/faultfs.c),
// which fails every read or write with EIO once so many bytes have passed, as
// a card pulled out of its reader does; unmounted with the object.
class PulledCard {
public:
    PulledCard(const fs::path& source, const std::string& options) {
#ifdef AMBERTIDE_FAULTFS
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "/dev/fuse cannot be opened here";
            return;
        }
        fs::create_directory(mountPoint());
        const RunResult r = testsupport::runCommand(
            {AMBERTIDE_FAULTFS, mountPoint().string(), "-o", "source=" + fs::absolute(source).string() + "," + options});
        mounted_ = r.exitStatus == 0;
        if (!mounted_) why_ = "the fault layer could not be mounted: " + r.err;
#else
        (void)source;
        (void)options;
        why_ = "the fault layer was not built (libfuse3-dev is missing)";
#endif
    }
    ~PulledCard() {
        if (mounted_) (void)testsupport::runCommand({"fusermount", "-u", "-z", mountPoint().string()});
    }
    PulledCard(const PulledCard&) = delete;
    PulledCard& operator=(const PulledCard&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] const fs::path& place() const { return place_.path(); }
    [[nodiscard]] fs::path mountPoint() const { return place_ / "vol"; }

private:
    TempDir place_;
    bool mounted_ = false;
    std::string why_;
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The lines of text that begin with prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start = end + 1))
        if (text.compare(start, prefix.size(), prefix) == 0) lines.push_back(text.substr(start, end - start));
    return lines;
}

// Reads that fail part of the way through a run: every image that meets the
// failure gets its error line with the system's words, the run goes on to
// its closing line and its status says an image failed, and nothing is
// written for such an image.
TEST(PulledCard, ReadsThatFailEndEachImageTheyMeetWithItsError) {
    TempDir card, out;
    for (const char* name : {"L1000001", "L1000002", "L1000003"}) ASSERT_TRUE(fixtures::writePair(card.path(), name, {}));
    const std::map<std::string, std::string> inputs = filesBelow(card.path());
    // The first pair (a JPG and a RAW file of about 21 MB) is read whole, the
    // second pair's RAW file only in part, and the third pair not at all;
    // with -j 8 the three are read at once, so which ones meet the failure
    // is not fixed.
    const std::string expected =
        "\nImage 1 of 3: L1000001.RAW\n\n\nImage 2 of 3: L1000002.RAW\n\nL1000002.RAW: Error #0008: Damaged RAW "
        "file: Input/output error.\n\nImage 3 of 3: L1000003.RAW\n\nL1000003.JPG: Error #0009: Damaged EXIF in JPG: "
        "Input/output error.\n\nDone: 1 converted, 2 failed.\n";
    for (const char* workers : {"1", "8"}) {
        PulledCard pulled(card.path(), "fail_reads_after=30000000");
        if (!pulled.mounted()) GTEST_SKIP() << pulled.why();
        fs::remove_all(out.path() / "DNGs");
        fs::create_directory(out.path() / "DNGs");
        const RunResult r = runIn(pulled.place(), {"-i", "vol", "-o", (out.path() / "DNGs").string(), "-j", workers});
        const std::vector<std::string> errors = linesStartingWith(r.out, "L100000");
        const size_t written = filesBelow(out.path() / "DNGs").size();
        EXPECT_GE(errors.size(), 1u) << r.out;
        EXPECT_EQ(errors.size() + written, 3u) << r.out;
        for (const std::string& line : errors) EXPECT_TRUE(endsWith(line, ": Input/output error.")) << line;
        EXPECT_NE(r.out.find("\nDone: "), std::string::npos) << r.out;
        EXPECT_NE(r.exitStatus, 0) << r.out;
        if (std::string(workers) == "1") {
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.exitStatus, 8);
        }
    }
    EXPECT_EQ(filesBelow(card.path()), inputs);
}

// A card whose every file fails past the same byte: the same reads fail
// whatever order the images are read in, so -j 8 prints, writes and exits
// exactly as -j 1. Failing before the JPG's end, each pair is error 9; past
// it, each RAW file is error 8 (read whole with -z, streamed without it);
// a camera DNG is error 17, each with the system's words and nothing written
// (no half-written file either).
TEST(PulledCard, ReadsThatFailAreTheSameErrorsForEveryWorkerCount) {
    TempDir card, out;
    for (const char* name : {"L1000001", "L1000002"}) ASSERT_TRUE(fixtures::writePair(card.path(), name, {}));
    ASSERT_TRUE(fixtures::writeCameraDng(card / "L1000003.DNG"));
    const std::map<std::string, std::string> inputs = filesBelow(card.path());
    const std::string dngLines =
        "\nImage 3 of 3: L1000003.DNG\n\nL1000003.DNG: Error #0017: Damaged DNG file: Input/output error.\n"
        "Error #0017: Damaged DNG file.\n\nDone: 3 failed.\n";
    const auto pairLines = [](const std::string& file, const char* error) {
        std::string lines;
        for (const char* n : {"1", "2"})
            lines += std::string("\nImage ") + n + " of 3: L100000" + n + ".RAW\n\nL100000" + n + file + error +
                     ": Input/output error.\n";
        return lines;
    };
    struct Case {
        const char* failure;
        std::vector<std::string> options;
        std::string expected;
        int exitStatus;
        size_t written;  // the camera DNG's repair, when its reads lie before the failure
    };
    const std::vector<Case> cases{
        {"fail_reads_from=512", {}, pairLines(".JPG", ": Error #0009: Damaged EXIF in JPG") + dngLines, 9, 0},
        {"fail_reads_from=100000", {}, pairLines(".RAW", ": Error #0008: Damaged RAW file") + dngLines, 8, 0},
        {"fail_reads_from=100000", {"-z"}, pairLines(".RAW", ": Error #0008: Damaged RAW file") + dngLines, 8, 0},
        // Past the preview's last row: the RAW file fails while its DNG is
        // written, and the half-written file goes.
        {"fail_reads_from=21000000", {},
         pairLines(".RAW", ": Error #0008: Damaged RAW file") + "\nImage 3 of 3: L1000003.DNG\n\n\nDone: 1 repaired, 2 failed.\n",
         8, 1},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> writtenByOne;
        for (const char* workers : {"1", "8"}) {
            PulledCard pulled(card.path(), c.failure);
            if (!pulled.mounted()) GTEST_SKIP() << pulled.why();
            fs::remove_all(out.path() / "DNGs");
            fs::create_directory(out.path() / "DNGs");
            std::vector<std::string> args{"-i", "vol", "-o", (out.path() / "DNGs").string(), "-r", "-j", workers};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const RunResult r = runIn(pulled.place(), args);
            const std::string what = std::string(c.failure) + " -j " + workers + (c.options.empty() ? "" : " -z");
            EXPECT_EQ(r.out, c.expected) << what;
            EXPECT_EQ(r.exitStatus, c.exitStatus) << what;
            const std::map<std::string, std::string> written = filesBelow(out.path() / "DNGs");
            EXPECT_EQ(written.size(), c.written) << what;
            if (std::string(workers) == "1")
                writtenByOne = written;
            else
                EXPECT_EQ(written, writtenByOne) << what << ": the same bytes as -j 1";
        }
    }
    EXPECT_EQ(filesBelow(card.path()), inputs);
}

// Only the JPG files of the card cannot be read: a pair is error 9 with the
// system's words; a camera DNG is repaired, and -e's line says why it has
// no colour preview, in the same words, for every worker count.
TEST(PulledCard, AJpgThatCannotBeReadSaysWhyForAPairAndForAPreview) {
    TempDir card, out;
    fixtures::PairSpec withPicture;
    withPicture.jpeg.picture = fixtures::cameraPictureJpeg();
    ASSERT_TRUE(fixtures::writePair(card.path(), "L1000001", withPicture));
    ASSERT_TRUE(fixtures::writeCameraDng(card / "L1000002.DNG"));
    fs::copy_file(card / "L1000001.JPG", card / "L1000002.JPG");
    const std::map<std::string, std::string> inputs = filesBelow(card.path());
    std::map<std::string, std::string> writtenByOne;
    for (const char* workers : {"1", "8"}) {
        PulledCard pulled(card.path(), "fail_reads_of=.JPG");
        if (!pulled.mounted()) GTEST_SKIP() << pulled.why();
        fs::remove_all(out.path() / "DNGs");
        fs::create_directory(out.path() / "DNGs");
        const RunResult r = runIn(pulled.place(), {"-i", "vol", "-o", (out.path() / "DNGs").string(), "-e", "-j", workers});
        EXPECT_EQ(r.out,
                  "\nImage 1 of 2: L1000001.RAW\n\nL1000001.JPG: Error #0009: Damaged EXIF in JPG: Input/output error.\n"
                  "\nImage 2 of 2: L1000002.DNG\n\nL1000002.JPG: No colour preview: the JPG cannot be read: "
                  "Input/output error.\n\nDone: 1 repaired, 1 failed.\n")
            << "-j " << workers;
        EXPECT_EQ(r.exitStatus, 9);
        const std::map<std::string, std::string> written = filesBelow(out.path() / "DNGs");
        EXPECT_EQ(written.size(), 1u);
        if (std::string(workers) == "1")
            writtenByOne = written;
        else
            EXPECT_EQ(written, writtenByOne);
    }
    EXPECT_EQ(filesBelow(card.path()), inputs);
}

// Writes that fail: each image's DNG is error 20 with the system's words, no
// partial file stays on the card, and its pictures are as they were.
TEST(PulledCard, WritesThatFailAreError20WithTheSystemsReasonForEveryImage) {
    TempDir card;
    for (const char* name : {"L1000001", "L1000002"}) ASSERT_TRUE(fixtures::writePair(card.path(), name, {}));
    ASSERT_TRUE(fixtures::writeCameraDng(card / "L1000003.DNG"));
    const std::map<std::string, std::string> inputs = filesBelow(card.path());
    std::string expected;
    for (const char* name : {"L1000001", "L1000002", "L1000003"}) {
        expected += std::string("\nImage ") + name[7] + " of 3: " + name + (name[7] == '3' ? ".DNG" : ".RAW") +
                    "\n\n" + name + ".DNG: Error #0020: Unable to write DNG file: vol/" + name +
                    ".DNG: Input/output error.\n";
    }
    for (const char* workers : {"1", "8"}) {
        PulledCard pulled(card.path(), "fail_writes_after=100000");
        if (!pulled.mounted()) GTEST_SKIP() << pulled.why();
        const RunResult r = runIn(pulled.place(), {"-i", "vol", "-r", "-j", workers});
        EXPECT_EQ(r.out, expected + "\nDone: 3 failed.\n") << "-j " << workers;
        EXPECT_EQ(r.exitStatus, 20);
    }
    EXPECT_EQ(filesBelow(card.path()), inputs);
}

// A disk that takes names for one as Windows and a Mac do (the fault
// layer's fold_names): 100LEICA. is 100LEICA, Été decomposed is Été
// composed. The run asks the disk, so the second image of each such pair
// finds its DNG written by the first, for every worker count, and with -r
// it may not replace it.
TEST(FoldedNames, ImagesWhoseNamesTheDiskTakesForOneShareTheirDng) {
    TempDir card, disk;
    writeCardOfFoldedNames(card.path());
    const std::string progress = foldedNamesProgress();
    const auto lines = [&progress](const std::vector<std::string>& after) {
        std::string text;
        size_t from = 0;
        for (const std::string& line : after) {
            const size_t next = progress.find("\nImage", from + 1);
            text += progress.substr(from, next - from) + line;
            from = next;
        }
        return text;
    };
    for (const char* workers : {"1", "8"}) {
        PulledCard folding(disk.path(), "fold_names");
        if (!folding.mounted()) GTEST_SKIP() << folding.why();
        fs::remove_all(disk.path() / "DCIM");
        const RunResult r = runIn(folding.place(), {"-i", card.dir(), "-a", "-o", "vol", "-j", workers});
        EXPECT_EQ(r.out, lines({"", std::string("File DCIM/") + kDottedFolder + "/L1000001.DNG already exists!\n", "",
                                std::string("File DCIM/") + kComposedFolder + "/L1000001.DNG already exists!\n"}) +
                             "\nDone: 2 converted, 2 skipped (DNG exists, use -r to overwrite).\n")
            << "-j " << workers;
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(filesBelow(disk.path()).size(), 2u);
        const RunResult again = runIn(folding.place(), {"-i", card.dir(), "-a", "-o", "vol", "-j", workers, "-r"});
        EXPECT_EQ(again.exitStatus, 27) << again.out;
        EXPECT_NE(again.out.find("Done: 2 converted, 2 failed.\n"), std::string::npos) << again.out;
        // The run's questions to the folders leave nothing behind.
        EXPECT_EQ(filesBelow(disk.path()).size(), 2u);
    }
}

}  // namespace

#endif  // _WIN32
