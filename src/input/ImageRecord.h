#pragma once
// The record of one RAW+JPEG image while it is converted: its file names,
// the JPG's EXIF record and the raw image.
#include <string>

#include "exif/ExifRecord.h"
#include "input/RawImage.h"
#include "io/FileNames.h"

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

    // The RAW file rawName of folder with the JPG and BIA files of its base
    // name, each extension in whichever case it has on disk (upper case when
    // both are there); NAME.JPG and NAME.BIA when there is none.
    static ImageRecord paired(const std::string& folder, const std::string& rawName) {
        const std::string base = io::baseNameOf(rawName);
        return ImageRecord{folder, rawName, partner(folder, base, "JPG"), partner(folder, base, "BIA"), {}, {}};
    }

private:
    static std::string partner(const std::string& folder, const std::string& base, const std::string& extension) {
        return io::findWithExtensionInAnyCase(folder, base, extension).value_or(base + "." + extension);
    }
};
