#pragma once
// Where the program is and where it keeps its two databases.
//
// The executable's folder is found as the shell found the program, so that a
// program called by name from PATH reads the databases beside it and not
// those of whatever folder the user stands in. A database file beside the
// program is used when it is there (a program carried about with its
// databases); otherwise the user's own, in $XDG_CONFIG_HOME/ambertide/ (by
// default ~/.config/ambertide/); for lensdb.ini then the installed default
// PREFIX/share/ambertide/, PREFIX being the parent of the executable's
// folder, and last the one a build tree makes beside its program in
// share/ambertide/. Each file on its own.
//
// A program installed for many users must not let one user's calibration
// become everyone's: -sd writes sensdb.ini back where it was read only when
// this user may replace that file, and otherwise into the user's own folder
// (with every camera of the file it read); a new file is never made in the
// program's folder. So that such a calibration is then used, a sensdb.ini
// beside the program that this user may not replace (a shared one) comes
// after the user's own. The functions take the environment as a parameter
// so that they can be tested.
#include <string>
#include <vector>

#include "io/FileSystem.h"

// Where sensdb.ini is read, where -sd writes it, and the folders where it
// was looked for.
struct SensorDatabasePlaces {
    std::string read;   // the file to read; when none is present, that of save (or of the program's folder)
    std::string save;   // the file -sd writes; empty when there is no place (no user folder)
    std::vector<std::string> searched;  // folders, in the order they were looked at
};

struct ProgramPaths {
    std::string executableFolder;  // ends with a separator
    std::string lensDatabase;      // the lensdb.ini to read (it may not exist)
    SensorDatabasePlaces sensorDatabase;
};

// The "ambertide/" folder in the user's settings folder (io::userConfigFolder:
// $XDG_CONFIG_HOME/ambertide/ or ~/.config/ambertide/); empty when env names
// no settings folder.
[[nodiscard]] std::string userDatabaseFolder(const io::Environment& env);

// PREFIX/share/ambertide/lensdb.ini, PREFIX being the parent of exeFolder
// (".../bin/" gives ".../share/ambertide/lensdb.ini").
[[nodiscard]] std::string installedLensDatabase(const std::string& exeFolder);

// The places looked at for fileName, in order: exeFolder, userFolder (when
// not empty) and, for "lensdb.ini" only, the installed default and the build
// tree's exeFolder/share/ambertide/lensdb.ini.
[[nodiscard]] std::vector<std::string> databaseCandidates(const std::string& fileName, const std::string& exeFolder,
                                                          const std::string& userFolder);

// The first candidate that is present in any form (a file there that cannot
// be read must still not be passed over for another one), or empty.
[[nodiscard]] std::string firstPresent(const std::vector<std::string>& candidates);

// What is known of one place of a database file.
struct DatabaseFile {
    std::string path;          // empty: no such place
    bool present = false;      // something is there
    bool replaceable = false;  // a regular file this user may replace
};

// The rule of the header for sensdb.ini, from what is beside the program
// and in the user's folder.
[[nodiscard]] SensorDatabasePlaces sensorDatabasePlaces(const DatabaseFile& besideProgram,
                                                        const DatabaseFile& userFile);

// All of the above for this process's file system: the program's folder is
// io::programFolder (argv[0]'s folder, or the PATH entry that holds it).
[[nodiscard]] ProgramPaths findProgramPaths(const std::string& argv0, const io::Environment& env);

// Creates the folder that is to hold file when it is missing (the user's
// folder before the first calibration). False when it cannot be made.
[[nodiscard]] bool createFolderFor(const std::string& file);
