// The platform layer on Windows. Inside the program every path is UTF-8;
// here, at the boundary, it becomes UTF-16 for the system's wide-character
// calls, so that any name a folder may have works (no code page in between).
// Paths may use '/' or '\' and may be drive paths (C:\photos, C:/photos,
// D:\) or UNC paths (\\server\share\photos).
#include "io/FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <utility>

#include "io/LargeBuffer.h"
#include "io/WideText.h"

namespace io {

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::string withSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '\\';
    return folder;
}

// Errors that say the path names nothing (as opposed to: it cannot be looked at).
bool meansMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_PATHNAME || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME ||
           error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY;
}

// The attributes of what path names, a link (reparse point) followed to its
// target; INVALID_FILE_ATTRIBUTES when there is none or it cannot be read.
DWORD attributesOf(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes;
    HANDLE target = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    BY_HANDLE_FILE_INFORMATION info{};
    attributes = ::GetFileInformationByHandle(target, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
    ::CloseHandle(target);
    return attributes;
}

// The pattern FindFirstFileExW lists a folder with.
std::wstring listingPattern(const std::string& folder) {
    std::wstring pattern = widePath(folder.empty() ? std::string(".") : folder);
    if (!pattern.empty() && !isSeparator(pattern.back()) && pattern.back() != L':') pattern += L'\\';
    return pattern + L'*';
}

uint64_t fileLengthOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

// Ticks of 100 ns since 1601, the unit of the system's file times.
int64_t ticksOf(const FILETIME& time) {
    return static_cast<int64_t>(uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

HANDLE openFile(const std::string& path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
    return ::CreateFileW(widePath(path).c_str(), access, share, nullptr, creation, flags, nullptr);
}

// Only a regular file on a disk stays open: not a folder, a device or a pipe.
bool isRegularDiskFile(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The byte locked to say "this file is in use": far beyond any data, so that
// the lock, which Windows enforces on reads and writes of its range, never
// stands in the way of reading the file.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

bool lockFile(std::intptr_t handle, DWORD flags) {
    OVERLAPPED where{};
    where.Offset = kLockOffsetLow;
    where.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(handleOf(handle), flags | LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) != 0;
}

// Reads and writes go in pieces a DWORD can count.
constexpr size_t kLargestTransfer = size_t(1) << 30;

}  // namespace

FileKind fileKind(const std::string& path) {
    const DWORD attributes = attributesOf(widePath(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return meansMissing(::GetLastError()) ? FileKind::Missing : FileKind::Unknown;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    return FileKind::File;
}

bool isLink(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool exists(const std::string& path) {
    if (fileKind(path) != FileKind::Missing) return true;
    // A link to nothing takes the name all the same.
    return ::GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    // Opened for nothing but its information, a folder too (backup
    // semantics), a link followed to its target.
    HANDLE file = openFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE listing = ::FindFirstFileExW(listingPattern(folder).c_str(), FindExInfoBasic, &found,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) {
        // A folder without entries (an empty drive root has not even "."
        // and "..") lists nothing at all.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND && fileKind(folder.empty() ? "." : folder) == FileKind::Folder)
            return std::vector<FolderEntry>{};
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
        FolderEntry entry;
        entry.name = utf8Text(found.cFileName);
        if (entry.name == "." || entry.name == "..") continue;
        entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    return entries;
}

std::optional<std::string> entrySpelling(const std::string& folder, const std::string& name) {
    // Without wildcards (no Windows name has them) the search finds exactly
    // the entry of that name, whatever its case, and says how it is spelled.
    if (name.empty() || name.find_first_of("*?") != std::string::npos) return std::nullopt;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(widePath(folder + name).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return exists(folder + name) ? std::optional<std::string>(name) : std::nullopt;
    ::FindClose(search);
    return utf8Text(found.cFileName);
}

bool isExecutableFile(const std::string& path) {
    // Windows runs a file by its extension; a regular file is all that is
    // asked here.
    return fileKind(path) == FileKind::File;
}

bool isWritableFolder(const std::string& path) {
    // Windows' permissions are access lists that no simple question answers:
    // a file is made there (and gone again when closed, also if this process
    // dies) to see whether the system allows it.
    if (fileKind(path) != FileKind::Folder) return false;
    const std::string probe = withSeparator(path) + ".ambertide-probe-" + std::to_string(::GetCurrentProcessId()) +
                              "-" + std::to_string(::GetTickCount64());
    HANDLE file = openFile(probe, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

bool isReplaceableFile(const std::string& path) {
    // A file marked read-only is one Windows will not replace.
    const DWORD attributes = attributesOf(widePath(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    const size_t cut = folderPartLength(path);
    return isWritableFolder(cut == 0 ? std::string(".") : path.substr(0, cut));
}

bool isOnReadOnlyMedium(const std::string& path) {
    // The volume that holds path (a drive root, a mounted folder or a share).
    const std::wstring wide = widePath(path.empty() ? std::string(".") : path);
    std::wstring volume(MAX_PATH + 1, L'\0');
    if (!::GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return false;
    DWORD flags = 0;
    if (!::GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
    return (flags & FILE_READ_ONLY_VOLUME) != 0;
}

bool createFolders(const std::string& folder) {
    if (folder.empty() || fileKind(folder) == FileKind::Folder) return true;
    const size_t end = folder.find_last_not_of("/\\");
    if (end == std::string::npos) return false;
    const size_t parentEnd = folder.find_last_of("/\\", end);
    // A drive ("C:") or the root of a share ends the walk up.
    if (parentEnd != std::string::npos && parentEnd > 0 && folder[parentEnd - 1] != ':' &&
        !createFolders(folder.substr(0, parentEnd)))
        return false;
    if (::CreateDirectoryW(widePath(folder).c_str(), nullptr)) return true;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (fileKind(folder) == FileKind::Folder) return true;
    // A file stands where the folder should be: that, not "exists", is what
    // the user needs to hear.
    ::SetLastError(ERROR_DIRECTORY);
    return false;
}

size_t folderPartLength(const std::string& path) {
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? 0 : cut + 1;
}

bool removeFile(const std::string& path) { return ::DeleteFileW(widePath(path).c_str()) != 0; }

bool renameOver(const std::string& from, const std::string& to) {
    const std::wstring target = widePath(to);
    // A file marked read-only is not replaced (the system refuses it too;
    // asked first, the answer is the same on every file system).
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Replaces the target in one step, and returns only when the new name is
    // on the disk.
    return ::MoveFileExW(widePath(from).c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string lastErrorText() {
    const DWORD error = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    if (text != nullptr) ::LocalFree(text);
    // The system ends its sentences with a full stop and a line end; the
    // program's lines put the text into sentences of their own.
    while (!message.empty() && (message.back() == L'.' || message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' '))
        message.pop_back();
    return utf8Text(message);
}

Environment processEnvironment() {
    return [](const char* name) -> const char* {
        // The wide environment, so that a value in any script survives. The
        // values handed out stay valid for the whole run.
        static std::mutex guard;
        static std::list<std::string> values;
        const wchar_t* value = ::_wgetenv(wideText(name).c_str());
        if (value == nullptr) return nullptr;
        std::string text = utf8Text(value);
        const std::lock_guard<std::mutex> hold(guard);
        for (const std::string& kept : values)
            if (kept == text) return kept.c_str();
        values.push_back(std::move(text));
        return values.back().c_str();
    };
}

std::string programFolder(const std::string&, const Environment&) {
    // The system knows where the program file is, whatever the command line
    // said.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return ".\\";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string(".\\") : utf8Text(path.substr(0, cut + 1));
}

std::string userConfigFolder(const Environment& env) {
    // The user's roaming application data, %APPDATA% (C:\Users\NAME\AppData\Roaming).
    const char* appData = env("APPDATA");
    if (appData != nullptr && appData[0] != '\0') return withSeparator(appData);
    return {};
}

long currentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

unsigned usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return std::max<unsigned>(1, info.dwNumberOfProcessors);
}

bool processMayRun(long id) {
    if (id <= 0 || static_cast<long>(static_cast<DWORD>(id)) != id) return true;
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // that error: no such process
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

bool OpenFile::openForReading(const std::string& path) {
    (void)close();
    // Others may read, write, rename and delete it meanwhile, as on POSIX.
    HANDLE file = openFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (!isRegularDiskFile(file)) {
        ::CloseHandle(file);
        return false;
    }
    handle_ = valueOf(file);
    return true;
}

bool OpenFile::openExistingNoLink(const std::string& path) {
    (void)close();
    HANDLE file = openFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!isRegularDiskFile(file) || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(file);
        return false;
    }
    handle_ = valueOf(file);
    return true;
}

bool OpenFile::createNew(const std::string& path) {
    (void)close();
    // Others may open it, to see whether it is locked, but not delete or
    // rename it while it is open: a file being written never goes away
    // under its writer.
    HANDLE file = openFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = valueOf(file);
    return true;
}

bool OpenFile::createUnnamed(const std::string&) {
    // Windows has no files without a name.
    (void)close();
    return false;
}

bool OpenFile::linkAs(const std::string&) { return false; }

bool OpenFile::openForLocking(const std::string& path) {
    (void)close();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = openFile(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    // A lock file the user may only read still locks.
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD refused = ::GetLastError();
        file = openFile(path, GENERIC_READ, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        // No file to read: the reason is why it could not be made.
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) ::SetLastError(refused);
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = valueOf(file);
    return true;
}

bool OpenFile::isOpen() const { return handle_ != -1; }

std::optional<FileStatus> OpenFile::status() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!isOpen() || !::GetFileInformationByHandle(handleOf(handle_), &info)) return std::nullopt;
    FileStatus status;
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder
                  : ::GetFileType(handleOf(handle_)) == FILE_TYPE_DISK ? FileKind::File
                                                                        : FileKind::Other;
    status.length = fileLengthOf(info);
    // Files on Windows have no owning user in the POSIX sense: whether this
    // user may change or remove one is the folder's and the file's access
    // lists' to decide, which the calls themselves ask.
    status.ownedByUser = true;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    status.secondsSinceChange = (ticksOf(now) - ticksOf(info.ftLastWriteTime)) / 10000000;
    return status;
}

bool OpenFile::isAt(const std::string& path) const {
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    if (!isOpen() || !::GetFileInformationByHandle(handleOf(handle_), &open)) return false;
    HANDLE file = openFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool got = ::GetFileInformationByHandle(file, &named) != 0;
    ::CloseHandle(file);
    // The same volume and the same file number: the very same file.
    return got && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

size_t OpenFile::readAt(uint64_t offset, void* out, size_t length, std::string* failure) const {
    if (!isOpen()) return 0;
    size_t done = 0;
    auto* dst = static_cast<char*>(out);
    while (done < length) {
        // The offset travels with each read, so that readers on other threads
        // never move it under this one.
        OVERLAPPED where{};
        const uint64_t at = offset + done;
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD piece = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
        DWORD read = 0;
        if (!::ReadFile(handleOf(handle_), dst + done, piece, &read, &where)) {
            // Reading at the end of the file is no failure of the file.
            if (failure != nullptr && ::GetLastError() != ERROR_HANDLE_EOF) *failure = lastErrorText();
            break;
        }
        if (read == 0) break;
        done += read;
    }
    return done;
}

bool OpenFile::writeAll(const void* data, size_t length) {
    if (!isOpen()) return false;
    const auto* src = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const DWORD piece = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
        DWORD written = 0;
        if (!::WriteFile(handleOf(handle_), src + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool OpenFile::flushToDisk() { return isOpen() && ::FlushFileBuffers(handleOf(handle_)) != 0; }

// LockFileEx locks through the handle, so two threads of one run exclude
// each other as two runs do; the system releases the lock when the handle is
// closed, also when the process ends in any way.
bool OpenFile::lock() { return isOpen() && lockFile(handle_, 0); }

bool OpenFile::tryLock() { return isOpen() && lockFile(handle_, LOCKFILE_FAIL_IMMEDIATELY); }

OpenFile::LockTry OpenFile::tryLockOrHeld() {
    if (!isOpen()) return LockTry::Failed;
    if (lockFile(handle_, LOCKFILE_FAIL_IMMEDIATELY)) return LockTry::Locked;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockTry::Held : LockTry::Failed;
}

bool OpenFile::close() {
    if (!isOpen()) return true;
    const bool ok = ::CloseHandle(handleOf(handle_)) != 0;
    handle_ = -1;
    return ok;
}

void adviseLargePages(void*, size_t) {
    // Large pages need a privilege on Windows that a photographer's account
    // does not have: the hint is left out.
}

}  // namespace io
