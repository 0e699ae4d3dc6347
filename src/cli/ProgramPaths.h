#pragma once
// Where the program is and where it keeps its databases.
//
// The executable's folder is found as the shell found the program, so that a
// program called by name from PATH reads the databases beside it and not
// those of whatever folder the user stands in. Each database is then found
// by the rules of db/DatabaseFile.h (findDatabase). The functions take the
// environment as a parameter so that they can be tested.
#include <string>

#include "db/DatabaseFile.h"
#include "io/FileSystem.h"

struct ProgramPaths {
    std::string executableFolder;  // ends with a separator
    db::DatabasePlaces lensDatabase;
    db::DatabasePlaces sensorDatabase;
    db::DatabasePlaces flatDatabase;
};

// All of the above for this process's file system: the program's folder is
// io::programFolder (argv[0]'s folder, or the PATH entry that holds it).
[[nodiscard]] ProgramPaths findProgramPaths(const std::string& argv0, const io::Environment& env);

// Creates the folder that is to hold file when it is missing. False when it
// cannot be made.
[[nodiscard]] bool createFolderFor(const std::string& file);
