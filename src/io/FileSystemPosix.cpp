// The platform layer on POSIX systems (Linux first; the Linux-only calls are
// behind guards, with a portable way where they are missing).
#include "io/FileSystem.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <system_error>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "io/FileNames.h"
#include "io/LargeBuffer.h"

namespace io {

namespace {

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::File;
    if (S_ISDIR(mode)) return FileKind::Folder;
    return FileKind::Other;
}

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

// The permissions an ordinary new file would get.
mode_t newFileMode() { return 0666 & ~processUmask(); }

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

// A folder from PATH, HOME or XDG_CONFIG_HOME with its closing separator.
std::string withSeparator(std::string folder) { return io::withSeparator(std::move(folder), Separators::SlashOnly); }

// Opens path without waiting; only a regular file stays open.
int openRegular(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool isOnReadOnlyMedium(const std::string& path) {
    struct statvfs st {};
    return ::statvfs(path.empty() ? "." : path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

FileKind fileKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return kindOf(st.st_mode);
    return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unknown;
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
    if (fileKind(path) != FileKind::Missing) return true;
    // A link to nothing takes the name all the same.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder) {
    const std::string path = folder.empty() ? "." : folder;
    DIR* listing = ::opendir(path.c_str());
    if (listing == nullptr) return std::nullopt;
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(listing)) {
        FolderEntry item;
        item.name = entry->d_name;
        if (item.name == "." || item.name == "..") continue;
#ifdef DT_DIR
        // Some file systems do not fill in the kind: then it is asked.
        if (entry->d_type != DT_UNKNOWN) {
            item.isFolder = entry->d_type == DT_DIR;
        } else
#endif
        {
            struct stat st {};
            item.isFolder = ::lstat((withSeparator(path) + item.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(item));
    }
    ::closedir(listing);
    return entries;
}

std::optional<std::string> entrySpelling(const std::string& folder, const std::string& name) {
    if (!exists(folder + name)) return std::nullopt;
    return name;
}

bool isExecutableFile(const std::string& path) {
    return fileKind(path) == FileKind::File && ::access(path.c_str(), X_OK) == 0;
}

bool isWritableFolder(const std::string& path) {
    return fileKind(path) == FileKind::Folder && ::access(path.c_str(), W_OK) == 0;
}

bool isReplaceableFile(const std::string& path) {
    const size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
    return fileKind(path) == FileKind::File && ::access(path.c_str(), W_OK) == 0 &&
           ::access(folder.c_str(), W_OK) == 0;
}

bool createFolders(const std::string& folder) {
    if (folder.empty()) return true;
    if (fileKind(folder) == FileKind::Folder) return true;
    const size_t cut = folder.find_last_not_of('/');
    if (cut == std::string::npos) return fileKind("/") == FileKind::Folder;
    const size_t parentEnd = folder.rfind('/', cut);
    if (parentEnd != std::string::npos && parentEnd > 0 && !createFolders(folder.substr(0, parentEnd)))
        return false;
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    if (fileKind(folder) == FileKind::Folder) return true;
    // A file stands where the folder should be: that, not "exists", is what
    // the user needs to hear.
    errno = ENOTDIR;
    return false;
}

size_t folderPartLength(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameOver(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

std::string lastErrorText() { return std::error_code(errno, std::generic_category()).message(); }

Environment processEnvironment() {
    return [](const char* name) -> const char* { return ::getenv(name); };
}

std::string programFolder(const std::string& argv0, const Environment& env) {
    // Either separator, so that a path given in either style is cut right.
    const size_t cut = argv0.find_last_of("/\\");
    if (cut != std::string::npos) return argv0.substr(0, cut + 1);
    const char* pathValue = env("PATH");
    if (argv0.empty() || pathValue == nullptr) return "./";
    // What execvp would run: the first entry that holds an executable
    // regular file of that name (an empty entry is the working folder).
    const std::string path = pathValue;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string entry = path.substr(start, end - start);
        const std::string folder = entry.empty() ? std::string("./") : withSeparator(entry);
        if (isExecutableFile(folder + argv0)) return folder;
        start = end + 1;
    }
    return "./";
}

std::string userConfigFolder(const Environment& env) {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
    const char* xdgConfigHome = env("XDG_CONFIG_HOME");
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') return withSeparator(xdgConfigHome);
    const char* home = env("HOME");
    if (home != nullptr && home[0] != '\0') return withSeparator(home) + ".config/";
    return {};
}

long currentProcessId() { return static_cast<long>(::getpid()); }

unsigned usableProcessors() {
#ifdef __linux__
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
        return static_cast<unsigned>(CPU_COUNT(&mask));
#endif
    // A mask larger than the set the system headers know, or a system without
    // masks: the processors online.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

bool processMayRun(long id) {
    if (id <= 0 || static_cast<long>(static_cast<pid_t>(id)) != id) return true;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

bool OpenFile::openForReading(const std::string& path) {
    (void)close();
    handle_ = openRegular(path, O_RDONLY);
    return isOpen();
}

bool OpenFile::openExistingNoLink(const std::string& path) {
    (void)close();
    handle_ = openRegular(path, O_RDWR | O_NOFOLLOW);
    return isOpen();
}

bool OpenFile::createNew(const std::string& path) {
    (void)close();
    handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode());
    return isOpen();
}

bool OpenFile::createUnnamed(const std::string& folder) {
    (void)close();
#ifdef O_TMPFILE
    handle_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode());
#else
    (void)folder;
#endif
    return isOpen();
}

bool OpenFile::linkAs(const std::string& path) {
    if (!isOpen()) return false;
#ifdef O_TMPFILE
    // Through /proc where it is mounted (no privilege needed), else by the
    // descriptor itself (which may need one).
    const std::string procPath = "/proc/self/fd/" + std::to_string(fdOf(handle_));
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
    if (errno != EEXIST && ::linkat(fdOf(handle_), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
#endif
#else
    (void)path;
#endif
    return false;
}

bool OpenFile::openForLocking(const std::string& path) {
    (void)close();
    // For writing where allowed: a network file system may lock only files
    // open for writing. A shared lock file the user may only read still locks
    // on a local one.
    handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, newFileMode());
    if (isOpen()) return true;
    const int refused = errno;
    handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // No file to read: the reason is why it could not be made (a folder
    // that may not be written, a read-only file system).
    if (!isOpen() && errno == ENOENT) errno = refused;
    return isOpen();
}

bool OpenFile::isOpen() const { return handle_ >= 0; }

std::optional<FileStatus> OpenFile::status() const {
    struct stat st {};
    if (!isOpen() || ::fstat(fdOf(handle_), &st) != 0) return std::nullopt;
    FileStatus status;
    status.kind = kindOf(st.st_mode);
    status.length = static_cast<uint64_t>(st.st_size);
    status.ownedByUser = st.st_uid == ::geteuid();
    status.secondsSinceChange = static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(st.st_mtime);
    return status;
}

bool OpenFile::isAt(const std::string& path) const {
    struct stat open {}, named {};
    return isOpen() && ::fstat(fdOf(handle_), &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

size_t OpenFile::readAt(uint64_t offset, void* out, size_t length, std::string* failure) const {
    if (!isOpen()) return 0;
    size_t done = 0;
    auto* dst = static_cast<char*>(out);
    while (done < length) {
        const ssize_t n = ::pread(fdOf(handle_), dst + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && failure != nullptr) *failure = lastErrorText();
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool OpenFile::writeAll(const void* data, size_t length) {
    if (!isOpen()) return false;
    const auto* src = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fdOf(handle_), src + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OpenFile::flushToDisk() { return isOpen() && ::fsync(fdOf(handle_)) == 0; }

// flock locks the open file, not the process, so two threads of one run
// exclude each other as two runs do; on a network file system Linux takes
// them as locks of the server.
bool OpenFile::lock() {
    if (!isOpen()) return false;
    while (::flock(fdOf(handle_), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool OpenFile::tryLock() { return isOpen() && ::flock(fdOf(handle_), LOCK_EX | LOCK_NB) == 0; }

OpenFile::LockTry OpenFile::tryLockOrHeld() {
    if (!isOpen()) return LockTry::Failed;
    for (;;) {
        if (::flock(fdOf(handle_), LOCK_EX | LOCK_NB) == 0) return LockTry::Locked;
        if (errno == EWOULDBLOCK) return LockTry::Held;
        if (errno != EINTR) return LockTry::Failed;
    }
}

bool OpenFile::close() {
    if (!isOpen()) return true;
    const bool ok = ::close(fdOf(handle_)) == 0;
    handle_ = -1;
    return ok;
}

void adviseLargePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only whole 2 MiB pages inside the range can be large ones.
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace io
