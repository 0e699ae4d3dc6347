#pragma once
// Sensor correction data by camera number, from sensdb.ini in the program's folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ReadInputData;

class sensdb {
public:
    struct Sensdbtype {
        std::vector<uint16_t> lines;        // segments: column, first row, column, end row
        std::vector<float> levelCorrection; // dark-level offset per RAW-frame column
    };

    explicit sensdb(std::string programDir);
    ~sensdb();

    int LoadSensData();
    int WriteSensData();
    int CalcSensLevel(ReadInputData* record);

    std::string iniFile;
    std::map<int, Sensdbtype> cameras;
};
