#pragma once
// The record of one RAW+JPEG image while it is converted.
#include <cstdint>
#include <string>
#include <vector>

#include "exif/EXIFInfo.h"

class ReadInputData {
public:
    ReadInputData();
    ~ReadInputData();

    int ProcessFile(const std::string& folder, const std::string& name, bool verbose, bool useBia);
    int LoadJPGExif();
    int LoadRawFile();
    int ExtractRawImage();

    std::vector<uint16_t> darkFrame;
    bool verbose = false;
    bool useBia = false;
    std::vector<uint16_t> rawData;
    std::vector<uint8_t> preview;
    int32_t rawSize = 0;
    int32_t previewSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string folder;
    std::string rawName;
    std::string biaName;
    std::string jpgName;
    EXIFInfo exif;
};
