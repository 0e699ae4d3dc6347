#pragma once
// What became of reading a database file (lensdb.ini, sensdb.ini).

enum class DatabaseLoad {
    Loaded,
    Unreadable,  // missing, not a regular file, or not readable
    TooLarge,    // longer than the database may be: not read at all
    Damaged,     // read, but the INI library could not parse it
};
