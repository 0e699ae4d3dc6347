#include "io/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/LargeBuffer.h"

namespace io {

namespace {

// The process's file creation mask. It can only be read by setting it, so it
// is read once, the first time it is needed (threads wait for that): writers
// running at the same time must never see the 0 set while it is read.
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t value = ::umask(0);
        ::umask(value);
        return value;
    }();
    return mask;
}

}  // namespace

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

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path) {
    close();
    // Non-blocking, so that a named pipe under an image's name cannot stall
    // the run; only regular files are read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    length_ = static_cast<uint64_t>(st.st_size);
    return true;
}

size_t InputFile::readAt(uint64_t offset, void* out, size_t count) const {
    if (fd_ < 0) return 0;
    size_t done = 0;
    auto* dst = static_cast<char*>(out);
    while (done < count) {
        ssize_t n = ::pread(fd_, dst + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void InputFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    length_ = 0;
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : target_(std::move(targetPath)) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) discard();
}

namespace {

const char* const kTemporaryTag = ".ambertide-";

// The folder part of path ("." for a bare name) and the name part.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The name pattern of the temporary file of target, for mkstemp.
std::string temporaryPattern(const std::string& target) {
    const auto [folder, name] = splitPath(target);
    return folder + "/." + name + kTemporaryTag + std::to_string(::getpid()) + "-XXXXXX";
}

// The permissions an ordinary new file would get.
mode_t newFileMode() { return 0666 & ~processUmask(); }

// True when pid names a running process (or one this process may not signal).
bool processRuns(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

// The process id in a temporary file's name, or -1 when the name is not one.
long temporaryOwner(const std::string& name) {
    const size_t tag = name.rfind(kTemporaryTag);
    if (name.size() < 2 || name[0] != '.' || tag == std::string::npos || tag < 2) return -1;
    const std::string rest = name.substr(tag + std::strlen(kTemporaryTag));  // PID-XXXXXX
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || rest.size() - dash - 1 != 6) return -1;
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
    fd_ = ::open(splitPath(target_).first.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode());
    if (fd_ >= 0) return true;
    if (!openNamed()) {
        failed_ = true;
        return false;
    }
    return true;
}

bool AtomicFileWriter::openNamed() {
    std::string pattern = temporaryPattern(target_);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return false;
    temp_ = name.data();
    // mkstemp creates the file private to the user.
    (void)::fchmod(fd_, newFileMode());
    return true;
}

// Gives the complete anonymous file its temporary name, for the rename.
bool AtomicFileWriter::nameAnonymous() {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string pattern = temporaryPattern(target_);
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // A fresh unused name, from mkstemp's own generator.
        const int probe = ::mkstemp(name.data());
        if (probe < 0) return false;
        ::close(probe);
        ::unlink(name.data());
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.data(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd_, "", AT_FDCWD, name.data(), AT_EMPTY_PATH) == 0) {
            temp_ = name.data();
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool AtomicFileWriter::write(const void* data, size_t length) {
    if (fd_ < 0 || failed_) {
        failed_ = true;
        return false;
    }
    const auto* src = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd_, src + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (fd_ < 0 || failed_) {
        discard();
        return false;
    }
    bool ok = ::fsync(fd_) == 0;
    ok = ok && (!temp_.empty() || nameAnonymous());
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (!ok || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        failed_ = true;
        discard();
        return false;
    }
    temp_.clear();
    committed_ = true;
    return true;
}

void AtomicFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

std::vector<std::string> removeLeftoverTemporaries(const std::string& folder) {
    std::vector<std::string> removed;
    const std::string path = folder.empty() ? "." : folder;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return removed;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long owner = temporaryOwner(name);
        if (owner < 0 || processRuns(owner)) continue;
        const std::string file = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0)
            removed.push_back(name);
    }
    ::closedir(dir);
    return removed;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t length) {
    AtomicFileWriter w(path);
    if (!w.open()) return false;
    w.write(data, length);
    return w.commit();
}

}  // namespace io
