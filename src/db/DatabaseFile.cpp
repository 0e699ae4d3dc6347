#include "db/DatabaseFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "db/IniText.h"
#include "io/FileIO.h"

namespace fs = std::filesystem;

namespace db {

namespace {

std::string folderOf(const std::string& path) { return path.substr(0, io::folderPartLength(path)); }

SaveResult failedAt(std::string file, std::string reason) { return SaveResult{false, std::move(file), std::move(reason)}; }

// "64 MiB"; a limit of no whole number of MiB in bytes.
std::string sizeText(uint64_t bytes) {
    constexpr uint64_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g second%s", seconds, seconds == 1.0 ? "" : "s");
    return text;
}

namespace {

}  // namespace

std::string userDatabaseFolder(const io::Environment& env) {
    const std::string settings = io::userConfigFolder(env);
    // In the separator the settings folder ends with, the system's own.
    return settings.empty() ? settings : settings + "ambertide" + settings.back();
}

std::string installedDatabase(const DatabaseKind& kind, const std::string& exeFolder) {
    // Lexically, so that "./" gives "../share/..." and "/usr/bin/" gives
    // "/usr/share/...", whatever links lie on the way. The paths are UTF-8
    // on every system (on Windows a plain std::string would be taken for
    // the ANSI code page).
    const fs::path prefix = (fs::u8path(exeFolder) / "..").lexically_normal();
    return (prefix / "share" / "ambertide" / kind.fileName).generic_u8string();
}

std::vector<std::string> databaseCandidates(const DatabaseKind& kind, const std::string& exeFolder,
                                            const std::string& userFolder) {
    std::vector<std::string> candidates{exeFolder + kind.fileName};
    if (!userFolder.empty()) candidates.push_back(userFolder + kind.fileName);
    if (kind.use == DatabaseKind::Use::Shipped) {
        candidates.push_back(installedDatabase(kind, exeFolder));
        candidates.push_back(exeFolder + "share/ambertide/" + kind.fileName);
    }
    return candidates;
}

std::string firstPresent(const std::vector<std::string>& candidates) {
    // A place that cannot even be looked at counts as taken too.
    for (const std::string& candidate : candidates)
        if (io::exists(candidate)) return candidate;
    return {};
}

DatabasePlaces writtenDatabasePlaces(const DatabasePlace& besideProgram, const DatabasePlace& userFile) {
    DatabasePlaces places;
    const DatabasePlace* read = nullptr;
    if (besideProgram.present && (besideProgram.replaceable || !userFile.present))
        read = &besideProgram;
    else if (userFile.present)
        read = &userFile;
    if (read != nullptr && read->replaceable)
        places.save = read->path;
    else
        places.save = userFile.path;
    places.read = read != nullptr ? read->path : (userFile.path.empty() ? besideProgram.path : userFile.path);
    for (const DatabasePlace* place : {&besideProgram, &userFile}) {
        if (!place->path.empty()) places.searched.push_back(folderOf(place->path));
    }
    return places;
}

DatabasePlaces findDatabase(const DatabaseKind& kind, const std::string& exeFolder, const io::Environment& env) {
    const std::string user = userDatabaseFolder(env);
    const std::vector<std::string> candidates = databaseCandidates(kind, exeFolder, user);
    if (kind.use == DatabaseKind::Use::Shipped) {
        DatabasePlaces places;
        places.read = firstPresent(candidates);
        // Not found anywhere: the usual place, so that a run reports it missing.
        if (places.read.empty()) places.read = candidates.front();
        for (const std::string& candidate : candidates) places.searched.push_back(folderOf(candidate));
        return places;
    }
    const auto place = [](const std::string& path) {
        DatabasePlace file;
        file.path = path;
        file.present = !path.empty() && io::exists(path);
        file.replaceable = file.present && io::isReplaceableFile(path);
        return file;
    };
    return writtenDatabasePlaces(place(candidates.front()), place(user.empty() ? user : candidates[1]));
}

std::string lockFileOf(const std::string& file) {
    const size_t cut = io::folderPartLength(file);  // 0 when there is no folder
    return file.substr(0, cut) + "." + file.substr(cut) + ".lock";
}

double lockWaitSeconds(const io::Environment& env) {
    const char* text = env ? env(kLockWaitVariable) : nullptr;
    if (text == nullptr || *text == '\0') return kLockWaitSeconds;
    const double seconds = decimalValue(text);
    return seconds >= 0 ? seconds : kLockWaitSeconds;
}

DatabaseFile::DatabaseFile(const DatabaseKind& kind, DatabasePlaces places)
    : kind_(&kind), places_(std::move(places)) {}

std::string DatabaseFile::saveFolder() const { return folderOf(places_.save); }

std::string DatabaseFile::saveName() const { return places_.save.substr(io::folderPartLength(places_.save)); }

DatabaseLoad DatabaseFile::read(std::vector<uint8_t>& content) const {
    io::InputFile file;
    if (!file.open(places_.read)) return DatabaseLoad::Unreadable;
    if (file.length() > kind_->maxBytes) return DatabaseLoad::TooLarge;
    content.resize(static_cast<size_t>(file.length()));
    if (file.readAt(0, content.data(), content.size()) != content.size()) return DatabaseLoad::Unreadable;
    return DatabaseLoad::Loaded;
}

SaveResult DatabaseFile::write(const std::string& text) const {
    if (places_.save.empty()) return failedAt({}, "no place to save it");
    // A file that no later run would read must not replace one it reads.
    if (text.size() > kind_->maxBytes)
        return failedAt(places_.save, "it would grow to " + std::to_string(text.size()) + " bytes, more than the " +
                                          sizeText(kind_->maxBytes) + " a " + kind_->what +
                                          " database may have; it was left as it was");
    std::string reason;
    if (!io::writeFileAtomically(places_.save, text.data(), text.size(), &reason))
        return failedAt(places_.save, std::move(reason));
    return SaveResult{true, {}, {}};
}

namespace {

// Why the lock file could not be made or opened, named after the file it
// is true of.
SaveResult lockRefused(const std::string& lockFile) {
    std::string reason = io::lastErrorText();
    if (io::isLink(lockFile))
        return failedAt(lockFile, "a link, which is never followed for a lock; remove it");
    if (io::exists(lockFile))
        return failedAt(lockFile, reason + "; if no calibration is running, it was left by an ended one: remove it");
    return failedAt(folderOf(lockFile), std::move(reason));
}

}  // namespace

SaveResult DatabaseFile::rewrite(const Rewrite& rewrite, const LockWaiting& waiting) const {
    if (places_.save.empty()) return failedAt({}, "no place to save it");
    // The user's folder is made on the first save that goes there.
    const std::string folder = saveFolder();
    if (!folder.empty() && !io::createFolders(folder)) return failedAt(places_.save, io::lastErrorText());

    const std::string lockFile = lockFileOf(places_.save);
    io::ExclusiveLock lock;
    const io::LockTaking taken = lock.acquireWithin(lockFile, lockWaitSeconds_, [&] {
        if (waiting) waiting(lockFile, lockWaitSeconds_);
    });
    if (taken == io::LockTaking::Refused) return lockRefused(lockFile);
    if (taken == io::LockTaking::NoLocks)
        return failedAt(lockFile, io::lastErrorText() + "; the file system there does not lock files");
    if (taken == io::LockTaking::TimedOut)
        return failedAt(lockFile, "another calibration held it for " + secondsText(lockWaitSeconds_) +
                                      "; the database was left as it was");

    // The file written holds what other runs saved meanwhile; until it
    // exists, the rest comes from the file this run read.
    const std::string& source = io::exists(places_.save) ? places_.save : places_.read;
    DatabaseFile current(*kind_, DatabasePlaces{source, places_.save, {}});
    std::vector<uint8_t> content;
    const DatabaseLoad read = current.read(content);
    if (read != DatabaseLoad::Loaded && (read != DatabaseLoad::Unreadable || io::exists(source)))
        return failedAt(places_.save, source + " could not be read again");
    return write(rewrite(content));
}

}  // namespace db
