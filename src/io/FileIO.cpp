#include "io/FileIO.h"

#include <cstring>
#include <random>
#include <utility>

#include "io/FileSystem.h"
#include "io/LargeBuffer.h"

namespace io {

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

size_t InputFile::readAt(uint64_t offset, void* out, size_t count) const { return file_.readAt(offset, out, count); }

void InputFile::close() {
    (void)file_.close();
    length_ = 0;
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : target_(std::move(targetPath)) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) discard();
}

namespace {

const char* const kTemporaryTag = ".ambertide-";
constexpr size_t kSuffixLength = 6;
const char kSuffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The folder part of path ("." for a bare name) and the name part.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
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
    return folder + "/." + name + kTemporaryTag + std::to_string(currentProcessId()) + "-" + randomSuffix();
}

// The process id in a temporary file's name, or -1 when the name is not one.
long temporaryOwner(const std::string& name) {
    const size_t tag = name.rfind(kTemporaryTag);
    if (name.size() < 2 || name[0] != '.' || tag == std::string::npos || tag < 2) return -1;
    const std::string rest = name.substr(tag + std::strlen(kTemporaryTag));  // PID-XXXXXX
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || rest.size() - dash - 1 != kSuffixLength) return -1;
    long pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9' || pid > 99999999) return -1;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

}  // namespace

bool AtomicFileWriter::open() {
    discard();
    failed_ = false;
    committed_ = false;
    // The temporary file lives in the target's folder so that the final
    // rename stays on one file system and is atomic.
    if (file_.createUnnamed(splitPath(target_).first)) return true;
    if (!openNamed()) {
        failed_ = true;
        return false;
    }
    return true;
}

bool AtomicFileWriter::openNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(target_);
        if (file_.createNew(name)) {
            temp_ = std::move(name);
            return true;
        }
        if (!exists(name)) return false;  // not a clash of names: the folder refuses
    }
    return false;
}

// Gives the complete unnamed file its temporary name, for the rename.
bool AtomicFileWriter::nameAnonymous() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(target_);
        if (file_.linkAs(name)) {
            temp_ = std::move(name);
            return true;
        }
        if (!exists(name)) return false;
    }
    return false;
}

bool AtomicFileWriter::write(const void* data, size_t length) {
    if (!file_.isOpen() || failed_ || !file_.writeAll(data, length)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (!file_.isOpen() || failed_) {
        discard();
        return false;
    }
    bool ok = file_.flushToDisk();
    ok = ok && (!temp_.empty() || nameAnonymous());
    ok = file_.close() && ok;
    if (!ok || !renameOver(temp_, target_)) {
        failed_ = true;
        discard();
        return false;
    }
    temp_.clear();
    committed_ = true;
    return true;
}

void AtomicFileWriter::discard() {
    (void)file_.close();
    if (!temp_.empty()) (void)removeFile(temp_);
    temp_.clear();
}

std::vector<std::string> removeLeftoverTemporaries(const std::string& folder) {
    std::vector<std::string> removed;
    const std::optional<std::vector<FolderEntry>> entries = listFolder(folder);
    if (!entries) return removed;
    for (const FolderEntry& entry : *entries) {
        const long owner = temporaryOwner(entry.name);
        if (entry.isFolder || owner < 0 || processMayRun(owner)) continue;
        const std::string file = folder.empty() || folder.back() == '/' ? folder + entry.name : folder + "/" + entry.name;
        OpenFile candidate;
        if (candidate.openExistingNoLink(file) && removeFile(file)) removed.push_back(entry.name);
    }
    return removed;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t length) {
    AtomicFileWriter w(path);
    if (!w.open()) return false;
    w.write(data, length);
    return w.commit();
}

}  // namespace io
