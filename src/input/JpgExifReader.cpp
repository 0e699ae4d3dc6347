#include "input/JpgExifReader.h"

#include <limits>
#include <vector>

#include "exif/ExifReader.h"
#include "io/FileIO.h"

MaybeFailure readJpgExif(const std::string& folder, const std::string& jpgName, ExifRecord& exif) {
    io::InputFile file;
    if (!file.open(folder + jpgName)) return Failure{ErrorCode::JpgNotFound, jpgName};
    // The reader's callers have always counted in 32 bits; no camera JPEG
    // comes near that size.
    if (file.length() > std::numeric_limits<unsigned>::max()) return Failure{ErrorCode::ExifDamaged, jpgName};
    std::vector<uint8_t> jpg(static_cast<size_t>(file.length()));
    // Bytes that could not be read are missing: the reader then finds no end marker.
    jpg.resize(file.readAt(0, jpg.data(), jpg.size()));
    file.close();
    if (readJpegExif(jpg.data(), jpg.size(), exif) != ExifStatus::Ok) return Failure{ErrorCode::ExifDamaged, jpgName};
    return std::nullopt;
}
