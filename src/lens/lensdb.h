#pragma once
// Lens data by 6-bit lens code, from lensdb.ini in the program's folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class lensdb {
public:
    struct Lensdbtype {
        std::vector<int32_t> apertures;  // f-numbers in 16.16 fixed point, ascending
        std::string maker;
        std::string model;
        std::string serialNo;
        double focalLength = 0.0;
    };

    explicit lensdb(std::string programDir);
    int LoadLensData();

    std::string dbFile;
    std::map<std::string, Lensdbtype> lenses;
};
