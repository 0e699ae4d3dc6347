#pragma once
// The platform layer: every call the program makes into the operating system
// goes through what this header declares, and nothing else in src/ includes a
// system header. Paths are UTF-8 strings with '/' as separator (a Windows
// implementation accepts '\' too); no type of a system's own appears here, so
// that each platform has one implementation file beside the other
// (io/FileSystemPosix.cpp; CMake builds the one of the target platform).
//
// The functions return what happened and never print.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace io {

// What a path names, links followed.
enum class FileKind {
    Missing,  // nothing is there
    File,     // a regular file
    Folder,
    Other,    // a device, a pipe, a socket
    Unknown,  // something may be there, but it cannot be looked at
};

[[nodiscard]] FileKind fileKind(const std::string& path);
// True unless the path is known to name nothing: the one test of existence.
// A file that the user may not read, or that lies in a folder that may not
// be searched, exists.
[[nodiscard]] bool exists(const std::string& path);

// True when path is a symbolic link (on Windows any reparse point), whatever
// it points to.
[[nodiscard]] bool isLink(const std::string& path);

// What tells a file or folder apart from every other one on the machine,
// however a path spells it (links followed, "./", another case where names
// do not differ by it). POSIX: the device and the inode number; Windows: the
// volume's serial number and the file index. A file system in user space
// that keeps no numbers of its own may give two spellings of one file two
// identities: equal identities prove one file, unequal ones prove nothing
// there.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.index == b.index;
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
    friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
        return a.device != b.device ? a.device < b.device : a.index < b.index;
    }
};
// The identity of what path names, links followed; nothing when there is
// nothing or it cannot be looked at.
[[nodiscard]] std::optional<FileIdentity> fileIdentity(const std::string& path);

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};
// The entries of folder (empty: the working folder), without "." and "..",
// in the order the system lists them. Nothing when it cannot be listed.
[[nodiscard]] std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder);

// The name of folder's entry called name, spelled as the folder has it, or
// nothing when there is none. POSIX: name itself, since names differ by
// case there. Windows: the entry's own spelling, which may differ from
// name's in case ("L1000001.raw" for "L1000001.RAW").
[[nodiscard]] std::optional<std::string> entrySpelling(const std::string& folder, const std::string& name);

// A regular file the user may run, as the shell would.
[[nodiscard]] bool isExecutableFile(const std::string& path);
// A folder the user may create files in.
[[nodiscard]] bool isWritableFolder(const std::string& path);
// A regular file the user may replace with a new one: the file and its
// folder may be written.
[[nodiscard]] bool isReplaceableFile(const std::string& path);
// True when the file system that holds path is mounted read-only (a card
// whose write-protect switch is on, a read-only mount); false when it is
// not, or when the system cannot tell.
[[nodiscard]] bool isOnReadOnlyMedium(const std::string& path);
// Makes folder and the missing folders above it. True when it is there after.
[[nodiscard]] bool createFolders(const std::string& folder);
[[nodiscard]] bool removeFile(const std::string& path);
// Renames from to to, replacing to in one step when it exists.
[[nodiscard]] bool renameOver(const std::string& from, const std::string& to);

// The length of path's folder part, its last separator included: 0 for a bare
// name. POSIX: up to the last '/'. Windows: up to the last '/' or '\', or the
// ':' of a drive ("C:L1000001.DNG" is L1000001.DNG in drive C's working folder).
[[nodiscard]] size_t folderPartLength(const std::string& path);

// The system's words for why the last call of this thread into it failed
// ("No space left on device"), for the user to read.
[[nodiscard]] std::string lastErrorText();

// The environment's value of a variable, or null when it is not set.
using Environment = std::function<const char*(const char* name)>;
// The environment of this process.
[[nodiscard]] Environment processEnvironment();

// The folder of the running program, with a trailing separator. argv0 is the
// program's name as it was started; on systems where the program is found
// the way the shell found it (argv0's folder, else the PATH entry of env that
// holds it), a name that cannot be placed gives "./".
[[nodiscard]] std::string programFolder(const std::string& argv0, const Environment& env);
// The user's folder for program settings, with a trailing separator; empty
// when env names none. POSIX: $XDG_CONFIG_HOME when it is absolute, else
// $HOME/.config/.
[[nodiscard]] std::string userConfigFolder(const Environment& env);

// This process's id.
[[nodiscard]] long currentProcessId();
// The processors this process may run on, at least 1: those of its affinity
// mask, which `taskset`, a container or a job object may have narrowed to
// fewer than the machine has.
[[nodiscard]] unsigned usableProcessors();
// False only when the system says that no process of that id runs. A process
// that may not be asked, or one of another machine, may run: the answer alone
// never proves that a file is abandoned.
[[nodiscard]] bool processMayRun(long id);

// What the system records of an open file.
struct FileStatus {
    FileKind kind = FileKind::Missing;
    uint64_t length = 0;
    bool ownedByUser = false;        // owned by the user running the program
    int64_t secondsSinceChange = 0;  // since its content last changed
};

// An open file of the system, closed when the object goes away. A file lock
// taken through it is an advisory one that every run of the program (on any
// machine that shares the file system, where it supports locks) respects,
// and it is released when the file is closed, also when the process dies.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // An existing regular file, for reading. Never waits (a named pipe with
    // no writer fails at once); false for anything but a regular file.
    [[nodiscard]] bool openForReading(const std::string& path);
    // An existing regular file, for reading and writing so that it can be
    // locked on any file system; a link at path is not followed (false).
    [[nodiscard]] bool openExistingNoLink(const std::string& path);
    // A new file at path, for writing, with the permissions an ordinary new
    // file gets; false when something of that name exists.
    [[nodiscard]] bool createNew(const std::string& path);
    // A file without a name in folder, for writing, which linkAs names later.
    // False where the system or the file system has no such files.
    [[nodiscard]] bool createUnnamed(const std::string& folder);
    // Gives an unnamed file the name path. False when path exists.
    [[nodiscard]] bool linkAs(const std::string& path);
    // The file at path, made when missing, held only to be locked; a link at
    // path is not followed (false). When no file is there and none can be
    // made, the reason is why it could not be made.
    [[nodiscard]] bool openForLocking(const std::string& path);

    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] std::optional<FileStatus> status() const;
    // True when path names this very file (not one that has replaced it).
    [[nodiscard]] bool isAt(const std::string& path) const;
    // Reads up to length bytes at offset; returns how many were read (fewer
    // at the end of the file or on a read error). On a read error (not the
    // end of the file), failure (when given) gets the system's words.
    size_t readAt(uint64_t offset, void* out, size_t length, std::string* failure = nullptr) const;
    // Appends all of data; false on any failure.
    [[nodiscard]] bool writeAll(const void* data, size_t length);
    // Waits until the written data is on the disk.
    [[nodiscard]] bool flushToDisk();
    // An exclusive lock: lock() waits for it, tryLock() does not.
    [[nodiscard]] bool lock();
    [[nodiscard]] bool tryLock();
    // tryLock(), telling a lock held through another open file (Held) from
    // a file or system that has no locks (Failed).
    enum class LockTry { Locked, Held, Failed };
    [[nodiscard]] LockTry tryLockOrHeld();
    // False when closing reports that written data was lost.
    bool close();

private:
    std::intptr_t handle_ = -1;  // the system's handle; -1 when none is open
};

}  // namespace io
