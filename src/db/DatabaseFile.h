#pragma once
// The files of the program's databases: where each is found, how much of it
// is read, and how it is saved. lensdb.ini, sensdb.ini and every database
// added later use this module and only turn the sections of their text
// (db/IniText.h) into their own structures and back.
//
// A new database:
//  1. names its file with a DatabaseKind: the file name, what it is called
//     in messages ("the most a <what> database may have"), its size limit,
//     and whether the program only reads it (Shipped: found beside the
//     program, in the user's folder, the installed default, the build tree)
//     or also writes it (Written: found beside the program or in the user's
//     folder, and written back only where this user may replace it);
//  2. keeps a DatabaseFile, made from findDatabase (the command line does
//     that for the program's folder and environment) or from a path;
//  3. reads with loadFile(file, *this), which reads the file within its
//     limit and hands the bytes to the database's loadContent(content),
//     which reads them with readIni and an IniReader of its own;
//  4. saves with rewrite: under the database's lock (its lock file beside
//     it, lockFileOf) the file is read anew, the database's function makes
//     the new text of it (an IniWriter), and that text replaces the file
//     atomically, unless it is longer than the file may be. Runs that save
//     at the same time all keep their changes.
// Nothing here prints: what went wrong comes back as a SaveResult, which
// names the file the reason belongs to.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/FileSystem.h"

namespace db {

// What became of reading a database file.
enum class DatabaseLoad {
    Loaded,
    Unreadable,  // missing, not a regular file, or not readable
    TooLarge,    // longer than the database may be: not read at all
};

struct DatabaseKind {
    enum class Use {
        Shipped,  // the program only reads it; a default comes with the program
        Written,  // the program writes it (a calibration)
    };
    const char* fileName;  // "sensdb.ini"
    const char* what;      // "sensor"
    uint64_t maxBytes;     // the longest file that is read, and written
    Use use;
};

// Where a database is read, where it is written, and where it was looked for.
struct DatabasePlaces {
    std::string read;   // the file to read; it may not exist
    std::string save;   // the file a save writes; empty when there is none
    std::vector<std::string> searched;  // folders, in the order they were looked at
};

// ------------------------------------------------------------ finding it

// The "ambertide/" folder in the user's settings folder (io::userConfigFolder:
// $XDG_CONFIG_HOME/ambertide/ or ~/.config/ambertide/); empty when env names
// no settings folder.
[[nodiscard]] std::string userDatabaseFolder(const io::Environment& env);

// PREFIX/share/ambertide/FILE, PREFIX being the parent of exeFolder
// (".../bin/" gives ".../share/ambertide/lensdb.ini").
[[nodiscard]] std::string installedDatabase(const DatabaseKind& kind, const std::string& exeFolder);

// The places looked at for a database the program only reads, in order:
// exeFolder, userFolder (when not empty), the installed default and the
// build tree's exeFolder/share/ambertide/; for one it writes, the first two.
[[nodiscard]] std::vector<std::string> databaseCandidates(const DatabaseKind& kind, const std::string& exeFolder,
                                                          const std::string& userFolder);

// The first candidate that is present in any form (a file there that cannot
// be read must still not be passed over for another one), or empty.
[[nodiscard]] std::string firstPresent(const std::vector<std::string>& candidates);

// What is known of one place of a database file.
struct DatabasePlace {
    std::string path;          // empty: no such place
    bool present = false;      // something is there
    bool replaceable = false;  // a regular file this user may replace
};

// A database the program writes, from what is beside the program and in
// the user's folder. A program installed for many users must not let one
// user's calibration become everyone's: the file is written back where it
// was read only when this user may replace it, and otherwise into the
// user's own folder (with everything of the file it read); a new file is
// never made in the program's folder. So that such a calibration is then
// used, a file beside the program that this user may not replace (a shared
// one) comes after the user's own.
[[nodiscard]] DatabasePlaces writtenDatabasePlaces(const DatabasePlace& besideProgram, const DatabasePlace& userFile);

// All of the above for this process's file system. A database found
// nowhere is named in the program's folder (for a Shipped one) or where it
// would be written.
[[nodiscard]] DatabasePlaces findDatabase(const DatabaseKind& kind, const std::string& exeFolder,
                                          const io::Environment& env);

// The lock file of a database file: hidden, beside it.
[[nodiscard]] std::string lockFileOf(const std::string& file);

// The time a save waits for another run's lock before it gives up, and
// the variable of the environment that sets another one (in seconds).
constexpr double kLockWaitSeconds = 60.0;
constexpr const char* kLockWaitVariable = "AMBERTIDE_LOCK_WAIT";
// The wait env sets, or kLockWaitSeconds.
[[nodiscard]] double lockWaitSeconds(const io::Environment& env);
// "60 seconds", "0.5 seconds", "1 second".
[[nodiscard]] std::string secondsText(double seconds);

// ------------------------------------------------------------ the file

// A save that went well, or the file its failure is about (the database,
// its lock file or its folder; empty when there is no place to save) and
// the reason in the system's words or the program's.
struct SaveResult {
    bool saved = false;
    std::string file;
    std::string reason;
    explicit operator bool() const { return saved; }
};

// Called once when a save finds the lock held by another run, before it
// waits for it: the lock file and the seconds it will wait at most.
using LockWaiting = std::function<void(const std::string& lockFile, double seconds)>;

class DatabaseFile {
public:
    DatabaseFile(const DatabaseKind& kind, DatabasePlaces places);

    [[nodiscard]] const DatabaseKind& kind() const { return *kind_; }
    [[nodiscard]] const std::string& file() const { return places_.read; }
    [[nodiscard]] const std::string& saveFile() const { return places_.save; }
    [[nodiscard]] const std::vector<std::string>& searchedFolders() const { return places_.searched; }
    // The folder of saveFile() (with its separator) and its name there, for
    // the clean-up of what an interrupted save left.
    [[nodiscard]] std::string saveFolder() const;
    [[nodiscard]] std::string saveName() const;

    void setLockWait(double seconds) { lockWaitSeconds_ = seconds; }

    // The whole file read, when it is at most kind().maxBytes long. Read
    // through the program's own file reader, which takes regular files
    // only; its size is looked at before a single byte is read, so that a
    // file far larger (a mistake, or a sparse file of gigabytes) costs no
    // run its time and memory.
    [[nodiscard]] DatabaseLoad read(std::vector<uint8_t>& content) const;

    // Replaces saveFile() with text, atomically; refused when text is longer
    // than the file may be, since no later run would read it.
    [[nodiscard]] SaveResult write(const std::string& text) const;

    // The new text of the database from its current content (empty when
    // there is no file yet).
    using Rewrite = std::function<std::string(const std::vector<uint8_t>& current)>;
    // Saves under the lock: makes the folder of saveFile() when it is
    // missing, takes the lock (waiting for another run at most the lock
    // wait, telling waiting first), reads the file as it is now (while
    // saveFile() does not exist, file() as the run read it: a shared one,
    // say) and writes what rewrite makes of it. A file there that cannot
    // be read is never replaced.
    [[nodiscard]] SaveResult rewrite(const Rewrite& rewrite, const LockWaiting& waiting = nullptr) const;

private:
    const DatabaseKind* kind_;
    DatabasePlaces places_;
    double lockWaitSeconds_ = kLockWaitSeconds;
};

// Reads database's file and, when it was read, hands its bytes to
// database.loadContent(content).
template <class Database>
DatabaseLoad loadFile(const DatabaseFile& file, Database& database) {
    std::vector<uint8_t> content;
    const DatabaseLoad read = file.read(content);
    if (read == DatabaseLoad::Loaded) database.loadContent(content);
    return read;
}

}  // namespace db

// The outcome of a load, as every database and the command line name it.
using db::DatabaseLoad;
