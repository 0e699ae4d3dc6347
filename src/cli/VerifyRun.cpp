/*
 * Checks the raw image digests of the DNG files named on the command line or found in the folders
 * named there. Files are checked one after another; each gets a verdict, which is printed as a
 * line and counted. One scheduler and one tally are handed down by reference through all the
 * folders, and the exit status is taken from the tally at the end.
 */
#include "cli/VerifyRun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/Scheduler.h"
#include "core/ThreadBudget.h"
#include "dng/RawDigestCheck.h"
#include "io/FileIO.h"
#include "io/FileSystem.h"

namespace {

// A name ending in .DNG in any case: the files a folder is searched for.
bool isDngName(const std::string& name) {
    // Five characters are the least that leave a name before ".DNG". Hidden files are passed over
    // here, but not when a path names one directly.
    if (name.size() < 5 || name[0] == '.') return false;
    std::string extension = name.substr(name.size() - 4);
    // Only a to z are changed, so the result does not depend on the locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return extension == ".DNG";
}

// Makes a prefix that a file name can be appended to: "cards" becomes "cards/", while "cards/"
// stays. An empty folder stays empty, since "/" would mean the root.
std::string withSeparator(const std::string& folder) {
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}

// pathFailed stands apart from the counts because a path that is missing or cannot be listed
// yields no verdict.
struct Tally {
    size_t ok = 0, damaged = 0, noDigest = 0, notDng = 0, notChecked = 0;
    bool pathFailed = false;
};

const char* verdictText(RawDigestCheck verdict) {
    switch (verdict) {
        case RawDigestCheck::Ok: return "OK";
        case RawDigestCheck::Damaged: return "DAMAGED: raw data does not match its digest";
        case RawDigestCheck::Unreadable: return "DAMAGED: raw data cannot be read";
        case RawDigestCheck::NoDigest: return "NO DIGEST";
        case RawDigestCheck::NotChecked: return "NOT CHECKED: raw data stored in a way this program does not read";
        case RawDigestCheck::NotADng: break;
    }
    // NotADng leaves the switch to end up here, so the function returns a text for whatever value
    // it gets.
    return "NOT A DNG";
}

void count(RawDigestCheck verdict, Tally& tally) {
    switch (verdict) {
        case RawDigestCheck::Ok: ++tally.ok; break;
        case RawDigestCheck::Damaged:
        case RawDigestCheck::Unreadable: ++tally.damaged; break;
        case RawDigestCheck::NoDigest: ++tally.noDigest; break;
        case RawDigestCheck::NotChecked: ++tally.notChecked; break;
        case RawDigestCheck::NotADng: ++tally.notDng; break;
    }
}

// A file that cannot be opened takes the verdict Unreadable, so it is printed and counted as
// damaged.
void verifyFile(const std::string& path, Scheduler& scheduler, Console& console, Tally& tally) {
    io::InputFile file;
    const RawDigestCheck verdict = file.open(path) ? checkRawDigest(file, &scheduler) : RawDigestCheck::Unreadable;
    console.printf("%s: %s\n", path.c_str(), verdictText(verdict));
    count(verdict, tally);
    console.flush();
}

// The DNG files of folder in the byte order of their names, then with
// allSubfolders those of each subfolder (hidden ones left out) in turn.
void verifyFolder(const std::string& folder, bool allSubfolders, Scheduler& scheduler, Console& console,
                  Tally& tally) {
    const auto entries = io::listFolder(folder);
    // Only this folder is given up; the caller goes on with its other folders and paths.
    if (!entries) {
        console.error(ErrorCode::FolderUnreadable, folder);
        tally.pathFailed = true;
        return;
    }
    std::vector<std::string> files, folders;
    for (const io::FolderEntry& entry : *entries) {
        // Tested before the name, so a folder called "x.DNG" is never opened as a file.
        if (entry.isFolder) {
            if (allSubfolders && entry.name[0] != '.') folders.push_back(entry.name);
        } else if (isDngName(entry.name)) {
            files.push_back(entry.name);
        }
    }
    // Sorting makes the output independent of the order of the listing. "IMG_10.DNG" comes before
    // "IMG_9.DNG", as bytes are compared and not numbers.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : files) verifyFile(folder + name, scheduler, console, tally);
    for (const std::string& name : folders)
        verifyFolder(folder + name + "/", allSubfolders, scheduler, console, tally);
}

}  // namespace

int runVerify(const RunConfig& cfg, Console& console) {
    const unsigned processors = cfg.processors != 0 ? cfg.processors : io::usableProcessors();
    Scheduler scheduler(threadBudget(processors, 1, 1).threads);
    Tally tally;
    for (const std::string& path : cfg.verifyPaths) {
        const io::FileKind kind = io::fileKind(path);
        if (kind == io::FileKind::Folder) {
            verifyFolder(withSeparator(path), cfg.allSubfolders, scheduler, console, tally);
        } else if (kind == io::FileKind::Missing) {
            console.error(ErrorCode::InputNotFound, path);
            tally.pathFailed = true;
        } else {
            // A file named directly is checked whatever its extension; the name test applies only
            // to folder searches.
            verifyFile(path, scheduler, console, tally);
        }
    }
    console.printf("Verified: %zu OK, %zu damaged, %zu without digest, %zu not checked, %zu not DNG.\n", tally.ok,
                   tally.damaged, tally.noDigest, tally.notChecked, tally.notDng);
    // Damage outranks a failed path when a run has both. Files without a digest and files that are
    // not DNGs are counted but do not change the status.
    if (tally.damaged > 0 || tally.notChecked > 0) return static_cast<int>(ErrorCode::DngDamaged);
    if (tally.pathFailed) return static_cast<int>(ErrorCode::InputNotFound);
    return 0;
}
