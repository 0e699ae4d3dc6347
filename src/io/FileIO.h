#pragma once
// File helpers shared by every reader and writer of the program.
//
// Reading: whole files or byte ranges in single large reads.
// Writing: AtomicFileWriter writes into a temporary file in the target's
// folder and renames it over the target only when every byte was written,
// so a crash, a full disk or a missing folder never leaves a partial or
// truncated file under the target's name, and never destroys the old file.
//
// Where the file system allows it (Linux O_TMPFILE) the temporary file has no
// name until it is complete, so a killed process leaves nothing behind. Else,
// and for the moment between naming and renaming, its name is hidden and
// shows the process that wrote it: ".NAME.ambertide-PID-XXXXXX" beside NAME,
// XXXXXX being six letters and digits. The writer holds a lock on it while
// it writes. No folder scan takes such a file, and removeLeftoverTemporaries
// clears the ones that no writer can still hold.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/UninitialisedBuffer.h"
#include "io/FileSystem.h"
#include "io/RandomAccessInput.h"

namespace io {

// Length of the file in bytes, or nothing when it cannot be opened.
[[nodiscard]] std::optional<uint64_t> fileLength(const std::string& path);

// Reads the whole file into out. False when it cannot be opened or read.
[[nodiscard]] bool readWholeFile(const std::string& path, std::vector<uint8_t>& out);
// The same into a buffer that is not zeroed first, for large files.
#ifndef AMBERTIDE_PLAIN_BUFFERS  // there ByteBuffer is the vector above
[[nodiscard]] bool readWholeFile(const std::string& path, ByteBuffer& out);
#endif

// Reads the whole input into out. False when it gives fewer bytes than its
// length (it was cut short while it was read, or a read failed).
[[nodiscard]] bool readWhole(const RandomAccessInput& in, ByteBuffer& out);

// A regular file opened for reading, closed when the object goes away.
class InputFile final : public RandomAccessInput {
public:
    InputFile() = default;

    [[nodiscard]] bool open(const std::string& path);
    [[nodiscard]] bool isOpen() const { return file_.isOpen(); }
    // The length when the file was opened.
    [[nodiscard]] uint64_t length() const override { return length_; }
    // Reads up to count bytes at offset into out; returns how many were read
    // (fewer at the end of the file or on a read error).
    size_t readAt(uint64_t offset, void* out, size_t count) const override;
    [[nodiscard]] std::string readFailure() const override;
    void close();

private:
    OpenFile file_;
    uint64_t length_ = 0;
    // The first failed read's reason; reads may come from several threads.
    mutable std::mutex failureGuard_;
    mutable std::string failure_;
};

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string targetPath);
    // Discards the temporary file unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file beside the target.
    [[nodiscard]] bool open();
    // Appends bytes; a failure is remembered and makes commit() fail.
    bool write(const void* data, size_t length);
    // From now on a write after the run was asked to stop (io/StopRequest.h)
    // writes nothing and fails: the file is abandoned, and interrupted()
    // says so. For the large files of images; a small file is finished.
    void abandonOnStopRequest() { abandonOnStop_ = true; }
    // Flushes the data to disk, closes the temporary file and renames it over
    // the target. False (and the target untouched) on any failure.
    [[nodiscard]] bool commit();
    // After a failure, the system's words for its first cause; empty when
    // the system gave none.
    [[nodiscard]] const std::string& failureReason() const { return reason_; }
    // The write was abandoned because the run was asked to stop.
    [[nodiscard]] bool interrupted() const { return interrupted_; }

private:
    void discard();
    void lockWhileWritten();
    // Marks the writer failed, keeping the system's reason of the first failure.
    void fail();
    void failBecause(std::string reason);
    [[nodiscard]] bool openNamed();
    [[nodiscard]] bool nameAnonymous();
    void nameTemporary(std::string name);
    void forgetTemporary();

    std::string target_;
    std::string temp_;  // the temporary file's name; empty while it has none
    OpenFile file_;
    bool failed_ = false;
    bool committed_ = false;
    bool abandonOnStop_ = false;
    bool interrupted_ = false;
    std::string reason_;
    int stopSlot_ = -1;  // where a second stop request finds temp_
};

// Asks the file system of folder (which ends with a separator, or is empty
// for the working folder; made when missing) whether it takes the names a
// and b, which differ, for one entry: a hidden empty file of a moment,
// ".ambertide-PID-names-" followed by a's spelling, is made there and looked
// for under b's. The name comes last, so that what a system does to the end
// of a name (Windows drops trailing dots and spaces) is asked as well as
// case and Unicode normalisation. Nothing when the folder cannot be asked
// (it cannot be made or written there).
[[nodiscard]] std::optional<bool> takenForOneEntry(const std::string& folder, const std::string& a,
                                                   const std::string& b);
// True for the name of such a file, which a run killed while it asked leaves
// behind: no image, and a leftover that removeLeftoverTemporaries clears.
[[nodiscard]] bool isNamesProbe(const std::string& name);

// A temporary file that has changed within this time is never taken as left
// over, whatever else is true of it: its writer may be on a machine whose
// locks this one does not see. One hour.
constexpr int64_t kLeftoverMinimumAgeSeconds = 60 * 60;

// True for the name of a target whose temporary files a clean-up may remove.
using TargetNameTest = std::function<bool(const std::string& targetName)>;

// Removes from folder (which ends with a separator, or is empty for the
// working folder) the temporary files that a writer of this program left
// when it was killed, and the files of takenForOneEntry. Only a name exactly
// of one of the forms above (a temporary file's only when isOwnTarget
// accepts its target); only a regular file (not a link) owned by the user
// running the program; only one unchanged for kLeftoverMinimumAgeSeconds,
// not locked by its writer (on any machine that shares the file system and
// its locks), and whose process does not run here. Returns the names removed.
std::vector<std::string> removeLeftoverTemporaries(const std::string& folder, const TargetNameTest& isOwnTarget);

// What became of taking a lock.
enum class LockTaking {
    Taken,
    TimedOut,  // another run held it all the time given
    Refused,   // the lock file cannot be made or opened
    NoLocks,   // the file system (or the system) does not lock files
};

// An exclusive lock that runs of the program take turns on, here and on other
// machines sharing the folder (where the file system shares locks): a lock
// file at lockPath, made when it is missing and removed when the lock ends.
// A run that dies holding it leaves at most the empty file, which the next
// run locks at once.
class ExclusiveLock {
public:
    ExclusiveLock() = default;
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // Waits until the lock is this run's. False when it cannot be taken
    // (the folder does not allow the lock file, or the system no locks).
    [[nodiscard]] bool acquire(const std::string& lockPath);
    // The same, waiting at most waitSeconds (none: without end); when
    // another run holds the lock, waiting() (when given) is called once
    // before the wait. After Refused or NoLocks, lastErrorText() tells the
    // system's reason.
    [[nodiscard]] LockTaking acquireWithin(const std::string& lockPath, std::optional<double> waitSeconds,
                                           const std::function<void()>& waiting);
    void release();

private:
    std::string path_;
    OpenFile file_;
};

// Writes data as the whole new content of path, atomically. On failure,
// reason (when given) holds the system's words for what went wrong.
[[nodiscard]] bool writeFileAtomically(const std::string& path, const void* data, size_t length,
                                       std::string* reason = nullptr);

}  // namespace io
