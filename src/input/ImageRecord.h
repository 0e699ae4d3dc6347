#pragma once
// The record of one RAW+JPEG image while it is converted: its file names,
// the JPG's EXIF record and the raw image.
#include <string>

#include "exif/ExifRecord.h"
#include "input/RawImage.h"

struct ImageRecord {
    std::string folder;  // ends with a separator, or is empty
    std::string rawName;
    std::string jpgName;
    std::string biaName;
    ExifRecord exif;
    RawImage image;

    // The names NAME.RAW, NAME.JPG and NAME.BIA in folder.
    static ImageRecord named(const std::string& folder, const std::string& name) {
        return ImageRecord{folder, name + ".RAW", name + ".JPG", name + ".BIA", {}, {}};
    }
};
