#pragma once
// The record of one RAW+JPEG image while it is converted.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exif/EXIFInfo.h"

namespace io {
class InputFile;
}

class ReadInputData {
public:
    ReadInputData();
    ~ReadInputData();

    [[nodiscard]] int ProcessFile(const std::string& folder, const std::string& name, bool verbose, bool useBia);
    [[nodiscard]] int LoadJPGExif();
    [[nodiscard]] int LoadRawFile();
    [[nodiscard]] int ExtractRawImage();

    // Not filled: the dark samples are read block by block together with
    // the RAW samples and subtracted at once, so the frame is never held.
    std::vector<uint16_t> darkFrame;
    bool verbose = false;
    bool useBia = false;
    // The cropped image once ExtractRawImage succeeded. The file's samples
    // are read straight into it, never held as a second frame.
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

private:
    // NAME.RAW and NAME.BIA, opened by LoadRawFile and read by ExtractRawImage.
    std::shared_ptr<io::InputFile> rawFile_;
    std::shared_ptr<io::InputFile> biaFile_;
    uint64_t rawLength_ = 0;  // rawSize is 32 bits; this is the file's true length
};
