#include "io/FileIO.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "io/FileNames.h"
#include "io/FileSystem.h"
#include "io/LargeBuffer.h"
#include "io/StopRequest.h"

namespace io {

// Ownership of an open file is the same on every system; only opening and
// closing are the system's (FileSystemPosix.cpp, FileSystemWindows.cpp).
OpenFile::~OpenFile() { (void)close(); }

OpenFile::OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

std::optional<uint64_t> fileLength(const std::string& path) {
    InputFile f;
    if (!f.open(path)) return std::nullopt;
    return f.length();
}

namespace {

template <class Buffer>
bool readWholeInto(const RandomAccessInput& in, Buffer& out) {
    allocateLarge(out, static_cast<size_t>(in.length()));
    return in.readAt(0, out.data(), out.size()) == out.size();
}

template <class Buffer>
bool readWholeFileInto(const std::string& path, Buffer& out) {
    InputFile f;
    return f.open(path) && readWholeInto(f, out);
}

}  // namespace

bool readWhole(const RandomAccessInput& in, ByteBuffer& out) { return readWholeInto(in, out); }

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out) { return readWholeFileInto(path, out); }

#ifndef AMBERTIDE_PLAIN_BUFFERS
bool readWholeFile(const std::string& path, ByteBuffer& out) { return readWholeFileInto(path, out); }
#endif

bool InputFile::open(const std::string& path) {
    close();
    if (!file_.openForReading(path)) return false;
    const std::optional<FileStatus> status = file_.status();
    if (!status) {
        close();
        return false;
    }
    length_ = status->length;
    return true;
}

size_t InputFile::readAt(uint64_t offset, void* out, size_t count) const {
    std::string failure;
    const size_t done = file_.readAt(offset, out, count, &failure);
    if (!failure.empty()) {
        const std::lock_guard<std::mutex> hold(failureGuard_);
        if (failure_.empty()) failure_ = std::move(failure);
    }
    return done;
}

std::string InputFile::readFailure() const {
    const std::lock_guard<std::mutex> hold(failureGuard_);
    return failure_;
}

void InputFile::close() {
    (void)file_.close();
    length_ = 0;
    const std::lock_guard<std::mutex> hold(failureGuard_);
    failure_.clear();
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : target_(std::move(targetPath)) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) discard();
}

namespace {

const char* const kTemporaryTag = ".ambertide-";
constexpr size_t kSuffixLength = 6;
const char kSuffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The folder part of path with its last separator ("" for a bare name) and
// the name part.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t cut = folderPartLength(path);
    return {path.substr(0, cut), path.substr(cut)};
}

// Six characters that no other writer is likely to have chosen: each thread
// draws from a generator of its own, seeded from the system's randomness.
std::string randomSuffix() {
    thread_local std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    std::uniform_int_distribution<size_t> pick(0, sizeof kSuffixCharacters - 2);
    std::string suffix(kSuffixLength, ' ');
    for (char& c : suffix) c = kSuffixCharacters[pick(generator)];
    return suffix;
}

// A fresh name for the temporary file of target: ".NAME.ambertide-PID-XXXXXX".
std::string temporaryName(const std::string& target) {
    const auto [folder, name] = splitPath(target);
    return folder + "." + name + kTemporaryTag + std::to_string(currentProcessId()) + "-" + randomSuffix();
}

bool isSuffixCharacter(char c) { return c != '\0' && std::strchr(kSuffixCharacters, c) != nullptr; }

// What a temporary file's name shows: the target's name and the process id.
struct TemporaryName {
    std::string target;
    long process = 0;
};

// The parts of a name exactly as temporaryName makes them: '.', the target's
// name, the tag, the process id in decimal (no sign, no leading zero), '-'
// and six suffix characters. Nothing for any other name.
std::optional<TemporaryName> parseTemporaryName(const std::string& name) {
    if (name.size() < 1 + 1 + std::strlen(kTemporaryTag) + 1 + 1 + kSuffixLength || name[0] != '.') return std::nullopt;
    const size_t suffix = name.size() - kSuffixLength;
    for (size_t i = suffix; i < name.size(); ++i)
        if (!isSuffixCharacter(name[i])) return std::nullopt;
    if (name[suffix - 1] != '-') return std::nullopt;
    size_t digits = suffix - 1;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    const size_t digitCount = suffix - 1 - digits;
    if (digitCount == 0 || digitCount > 9 || name[digits] == '0') return std::nullopt;
    const size_t tagLength = std::strlen(kTemporaryTag);
    if (digits < 1 + 1 + tagLength || name.compare(digits - tagLength, tagLength, kTemporaryTag) != 0)
        return std::nullopt;
    TemporaryName parsed;
    parsed.target = name.substr(1, digits - tagLength - 1);
    parsed.process = std::stol(name.substr(digits, digitCount));
    return parsed;
}

const char* const kNamesProbeTag = "-names-";

// The process id of a name that starts ".ambertide-" and the id in decimal
// (no sign, no leading zero) followed by "-names-" and at least one
// character: the file of takenForOneEntry. Nothing for any other name.
std::optional<long> namesProbeProcess(const std::string& name) {
    const size_t tagLength = std::strlen(kTemporaryTag);  // the tag begins with the dot
    if (name.compare(0, tagLength, kTemporaryTag) != 0) return std::nullopt;
    const size_t digits = tagLength;
    size_t end = digits;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    const size_t digitCount = end - digits;
    if (digitCount == 0 || digitCount > 9 || name[digits] == '0') return std::nullopt;
    const size_t probeTagLength = std::strlen(kNamesProbeTag);
    if (name.size() <= end + probeTagLength || name.compare(end, probeTagLength, kNamesProbeTag) != 0)
        return std::nullopt;
    return std::stol(name.substr(digits, digitCount));
}

// True when file, a temporary file's name, is one that no live writer holds:
// a regular file (not a link) of the user running the program, unchanged
// for kLeftoverMinimumAge, and not locked by a writer on any machine. The
// lock stays held in lockedFile, so that no writer can start on it before it
// is removed.
bool isAbandoned(const std::string& file, OpenFile& lockedFile) {
    if (!lockedFile.openExistingNoLink(file)) return false;
    const std::optional<FileStatus> status = lockedFile.status();
    return status && status->kind == FileKind::File && status->ownedByUser &&
           status->secondsSinceChange >= kLeftoverMinimumAgeSeconds && lockedFile.tryLock();
}

}  // namespace

bool AtomicFileWriter::open() {
    discard();
    failed_ = false;
    committed_ = false;
    interrupted_ = false;
    reason_.clear();
    // The temporary file lives in the target's folder so that the final
    // rename stays on one file system and is atomic.
    if (file_.createUnnamed(splitPath(target_).first)) {
        lockWhileWritten();
        return true;
    }
    if (!openNamed()) {
        failed_ = true;
        return false;
    }
    return true;
}

void AtomicFileWriter::fail() {
    if (!failed_) reason_ = lastErrorText();
    failed_ = true;
}

void AtomicFileWriter::failBecause(std::string reason) {
    if (!failed_) reason_ = std::move(reason);
    failed_ = true;
}

// A clean-up never takes a temporary file that is locked. Where the file
// system has no locks the file is written all the same: the clean-up then
// cannot lock it either and leaves it.
void AtomicFileWriter::lockWhileWritten() { (void)file_.tryLock(); }

bool AtomicFileWriter::openNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(target_);
        if (file_.createNew(name)) {
            nameTemporary(std::move(name));
            lockWhileWritten();
            return true;
        }
        // Not a clash of names: the folder refuses, for the reason the system gave.
        std::string reason = lastErrorText();
        if (!exists(name)) {
            reason_ = std::move(reason);
            return false;
        }
    }
    reason_ = "no free temporary name";
    return false;
}

// Gives the complete unnamed file its temporary name, for the rename.
bool AtomicFileWriter::nameAnonymous() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(target_);
        if (file_.linkAs(name)) {
            nameTemporary(std::move(name));
            return true;
        }
        std::string reason = lastErrorText();
        if (!exists(name)) {
            failBecause(std::move(reason));
            return false;
        }
    }
    failBecause("no free temporary name");
    return false;
}

// The temporary file's name, where a second stop request can remove it.
void AtomicFileWriter::nameTemporary(std::string name) {
    temp_ = std::move(name);
    stopSlot_ = noteTemporaryFile(temp_);
}

void AtomicFileWriter::forgetTemporary() {
    forgetTemporaryFile(stopSlot_);
    stopSlot_ = -1;
    temp_.clear();
}

bool AtomicFileWriter::write(const void* data, size_t length) {
    if (failed_) return false;
    if (abandonOnStop_ && stopRequested() != StopRequest::None) {
        failBecause("interrupted");
        interrupted_ = true;
        return false;
    }
    if (!file_.isOpen() || !file_.writeAll(data, length)) {
        fail();
        return false;
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (!file_.isOpen() || failed_) {
        discard();
        return false;
    }
    // Each step's reason is taken before the next call can change it.
    bool ok = file_.flushToDisk();
    if (!ok) fail();
    ok = ok && (!temp_.empty() || nameAnonymous());
    if (!file_.close() && ok) {
        ok = false;
        fail();
    }
    if (ok && !renameOver(temp_, target_)) {
        ok = false;
        fail();
    }
    if (!ok) {
        discard();
        return false;
    }
    forgetTemporary();
    committed_ = true;
    return true;
}

void AtomicFileWriter::discard() {
    (void)file_.close();
    if (!temp_.empty()) (void)removeFile(temp_);
    forgetTemporary();
}

std::optional<bool> takenForOneEntry(const std::string& folder, const std::string& a, const std::string& b) {
    const std::string place = folder.empty() ? "./" : folder;
    if (!createFolders(place)) return std::nullopt;
    const std::string tag = kTemporaryTag + std::to_string(currentProcessId()) + kNamesProbeTag;
    const std::string probe = place + tag + a;
    OpenFile made;
    if (!made.createNew(probe)) return std::nullopt;
    const bool same = fileKind(place + tag + b) != FileKind::Missing;
    (void)made.close();
    (void)removeFile(probe);
    return same;
}

bool isNamesProbe(const std::string& name) { return namesProbeProcess(name).has_value(); }

namespace {

// The process that left the file of the name, when the name is one a writer
// of the program or a probe gives and the clean-up of the folder may take it.
std::optional<long> leftoverProcess(const std::string& name, const TargetNameTest& isOwnTarget) {
    if (const std::optional<TemporaryName> parsed = parseTemporaryName(name))
        return isOwnTarget(parsed->target) ? std::optional<long>(parsed->process) : std::nullopt;
    return namesProbeProcess(name);
}

}  // namespace

std::vector<std::string> removeLeftoverTemporaries(const std::string& folder, const TargetNameTest& isOwnTarget) {
    std::vector<std::string> removed;
    const std::optional<std::vector<FolderEntry>> entries = listFolder(folder);
    if (!entries) return removed;
    for (const FolderEntry& entry : *entries) {
        if (entry.isFolder) continue;
        const std::optional<long> process = leftoverProcess(entry.name, isOwnTarget);
        if (!process || processMayRun(*process)) continue;
        const std::string file = withSeparator(folder, Separators::SlashOnly) + entry.name;
        OpenFile lockedFile;
        if (isAbandoned(file, lockedFile) && removeFile(file)) removed.push_back(entry.name);
    }
    return removed;
}

ExclusiveLock::~ExclusiveLock() { release(); }

bool ExclusiveLock::acquire(const std::string& lockPath) {
    return acquireWithin(lockPath, std::nullopt, nullptr) == LockTaking::Taken;
}

LockTaking ExclusiveLock::acquireWithin(const std::string& lockPath, std::optional<double> waitSeconds,
                                        const std::function<void()>& waiting) {
    release();
    const auto start = std::chrono::steady_clock::now();
    auto pause = std::chrono::milliseconds(5);
    bool told = false;
    // The holder removes the file before it lets go: a run that waited on the
    // removed file tries again with the one now at the name.
    for (;;) {
        if (!file_.isOpen() && !file_.openForLocking(lockPath)) return LockTaking::Refused;
        const OpenFile::LockTry tried = file_.tryLockOrHeld();
        if (tried == OpenFile::LockTry::Failed) {
            // Closing a file that was open does not change the reason.
            (void)file_.close();
            return LockTaking::NoLocks;
        }
        if (tried == OpenFile::LockTry::Locked) {
            if (file_.isAt(lockPath)) {
                path_ = lockPath;
                return LockTaking::Taken;
            }
            (void)file_.close();
            continue;
        }
        if (!told && waiting) waiting();
        told = true;
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        if (waitSeconds && waited.count() >= *waitSeconds) {
            (void)file_.close();
            return LockTaking::TimedOut;
        }
        // Short pauses at first, so that runs that meet only for a moment
        // lose little time; then no more than a tenth of a second.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
        // The file may have been removed by its holder meanwhile.
        if (!file_.isAt(lockPath)) (void)file_.close();
    }
}

void ExclusiveLock::release() {
    if (!file_.isOpen()) return;
    if (!path_.empty()) (void)removeFile(path_);
    path_.clear();
    (void)file_.close();
}

bool writeFileAtomically(const std::string& path, const void* data, size_t length, std::string* reason) {
    AtomicFileWriter w(path);
    if (w.open()) {
        w.write(data, length);
        if (w.commit()) return true;
    }
    if (reason != nullptr) *reason = w.failureReason();
    return false;
}

}  // namespace io
