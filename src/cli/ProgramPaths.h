#pragma once
// Where the program is and where it keeps its two databases.
//
// The executable's folder is found as the shell found the program, so that a
// program called by name from PATH reads the databases beside it and not
// those of whatever folder the user stands in. Each database is then looked
// for in turn in the executable's folder, in the user's folder
// ($XDG_CONFIG_HOME/ambertide/, by default ~/.config/ambertide/) and, for
// lensdb.ini only, in the installed default PREFIX/share/ambertide/, where
// PREFIX is the parent of the executable's folder; the first present wins,
// each file on its own. The functions take the environment's values as
// parameters (null when a variable is not set) so that they can be tested.
#include <string>
#include <vector>

struct ProgramPaths {
    std::string executableFolder;  // ends with a separator
    std::string lensDatabase;      // the lensdb.ini to read (it may not exist)
    std::string sensorDatabase;    // the sensdb.ini to read and, after -sd, to write
};

// argv[0] with a separator: argv[0] up to and including its last '/' or
// '\', as the program was called (relative to the working folder). A bare
// name: the first folder of pathValue (':'-separated; an empty entry is the
// working folder) that holds an executable regular file of that name, with a
// trailing '/'; "./" when none does or pathValue is null.
[[nodiscard]] std::string executableFolder(const std::string& argv0, const char* pathValue);

// $XDG_CONFIG_HOME/ambertide/ when that is an absolute path (a relative one
// is ignored, as the XDG base directory rules say), otherwise
// $HOME/.config/ambertide/; empty when HOME is not set either.
[[nodiscard]] std::string userDatabaseFolder(const char* xdgConfigHome, const char* home);

// PREFIX/share/ambertide/lensdb.ini, PREFIX being the parent of exeFolder
// (".../bin/" gives ".../share/ambertide/lensdb.ini").
[[nodiscard]] std::string installedLensDatabase(const std::string& exeFolder);

// The places looked at for fileName, in order: exeFolder, userFolder (when
// not empty) and, for "lensdb.ini" only, the installed default.
[[nodiscard]] std::vector<std::string> databaseCandidates(const std::string& fileName, const std::string& exeFolder,
                                                          const std::string& userFolder);

// The first candidate that is present in any form (a file there that cannot
// be read must still not be passed over for another one), or empty.
[[nodiscard]] std::string firstPresent(const std::vector<std::string>& candidates);

// Where sensdb.ini lives: where it was found; when it was found nowhere,
// the executable's folder if that is writable, otherwise the user's folder
// (the executable's folder when there is no user folder either).
[[nodiscard]] std::string sensorDatabaseFile(const std::string& found, const std::string& exeFolder,
                                             bool exeFolderWritable, const std::string& userFolder);

// All of the above for this process's file system.
[[nodiscard]] ProgramPaths findProgramPaths(const std::string& argv0, const char* pathValue,
                                            const char* xdgConfigHome, const char* home);

// Creates the folder that is to hold file when it is missing (the user's
// folder before the first calibration). False when it cannot be made.
[[nodiscard]] bool createFolderFor(const std::string& file);
