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
// each file on its own. The functions take the environment as a parameter
// so that they can be tested.
#include <string>
#include <vector>

#include "io/FileSystem.h"

struct ProgramPaths {
    std::string executableFolder;  // ends with a separator
    std::string lensDatabase;      // the lensdb.ini to read (it may not exist)
    std::string sensorDatabase;    // the sensdb.ini to read and, after -sd, to write
};

// The "ambertide/" folder in the user's settings folder (io::userConfigFolder:
// $XDG_CONFIG_HOME/ambertide/ or ~/.config/ambertide/); empty when env names
// no settings folder.
[[nodiscard]] std::string userDatabaseFolder(const io::Environment& env);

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

// All of the above for this process's file system: the program's folder is
// io::programFolder (argv[0]'s folder, or the PATH entry that holds it).
[[nodiscard]] ProgramPaths findProgramPaths(const std::string& argv0, const io::Environment& env);

// Creates the folder that is to hold file when it is missing (the user's
// folder before the first calibration). False when it cannot be made.
[[nodiscard]] bool createFolderFor(const std::string& file);
