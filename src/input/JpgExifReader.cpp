#include "input/JpgExifReader.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "exif/ExifReader.h"
#include "io/FileIO.h"

namespace {

MaybeFailure exifFailure(ExifStatus status, const std::string& jpgName) {
    if (status != ExifStatus::Ok) return Failure{ErrorCode::ExifDamaged, jpgName};
    return std::nullopt;
}

}  // namespace

MaybeFailure readJpgExif(const std::string& folder, const std::string& jpgName, ExifRecord& exif) {
    io::InputFile file;
    if (!file.open(folder + jpgName)) return Failure{ErrorCode::JpgNotFound, jpgName};
    // The reader's callers have always counted in 32 bits; no camera JPEG
    // comes near that size.
    const uint64_t length = file.length();
    if (length > std::numeric_limits<unsigned>::max()) return Failure{ErrorCode::ExifDamaged, jpgName};
    std::vector<uint8_t> start(static_cast<size_t>(std::min<uint64_t>(length, kJpgStartBytes)));
    const bool startRead = file.readAt(0, start.data(), start.size()) == start.size();
    uint8_t end[2] = {0, 0};
    // Bytes that could not be read are missing: the file then has no end marker.
    const bool endRead = length >= 2 && file.readAt(length - 2, end, 2) == 2;
    // A read the system refused leaves the EXIF block unknown, whatever the
    // bytes read so far would say: the system's words tell the user why.
    if (std::string failure = file.readFailure(); !failure.empty())
        return Failure{ErrorCode::ExifDamaged, jpgName, std::move(failure)};
    file.close();
    const bool endMarker = startRead && endRead && endsWithEndMarker(end, 2);
    return exifFailure(readJpegStartExif(start.data(), start.size(), endMarker, exif), jpgName);
}

MaybeFailure readJpgExifBytes(const uint8_t* data, size_t length, const std::string& jpgName, ExifRecord& exif) {
    const size_t start = std::min(length, kJpgStartBytes);
    return exifFailure(readJpegStartExif(data, start, endsWithEndMarker(data, length), exif), jpgName);
}
