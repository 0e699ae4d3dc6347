#include "io/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
bool readWholeFileInto(const std::string& path, Buffer& out) {
    InputFile f;
    if (!f.open(path)) return false;
    allocateLarge(out, static_cast<size_t>(f.length()));
    return f.readAt(0, out.data(), out.size()) == out.size();
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out) { return readWholeFileInto(path, out); }

bool readWholeFile(const std::string& path, ByteBuffer& out) { return readWholeFileInto(path, out); }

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

size_t InputFile::readAt(uint64_t offset, void* out, size_t length) const {
    if (fd_ < 0) return 0;
    size_t done = 0;
    auto* dst = static_cast<char*>(out);
    while (done < length) {
        ssize_t n = ::pread(fd_, dst + done, length - done, static_cast<off_t>(offset + done));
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

bool AtomicFileWriter::open() {
    discard();
    failed_ = false;
    committed_ = false;
    // The temporary file lives in the target's folder so that the final
    // rename stays on one file system and is atomic.
    std::string pattern = target_ + ".partial-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    temp_ = name.data();
    // mkstemp creates the file private to the user; give it the permissions
    // an ordinary new file would get.
    (void)::fchmod(fd_, 0666 & ~processUmask());
    return true;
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

bool writeFileAtomically(const std::string& path, const void* data, size_t length) {
    AtomicFileWriter w(path);
    if (!w.open()) return false;
    w.write(data, length);
    return w.commit();
}

}  // namespace io
