#pragma once
// The EXIF record of a JPG: the standard tags the converter carries over and
// the values of the Leica MakerNote.
#include <cstdint>
#include <string>
#include <vector>

namespace io {
class ByteReader;
}

struct Rational {
    uint32_t numerator = 0;
    uint32_t denominator = 1;
};

// Result codes of EXIFInfo::parseFrom / parseFromEXIFSegment.
namespace exifcode {
constexpr int Ok = 0;
constexpr int NotJpeg = 1982;
constexpr int NoExif = 1983;
constexpr int UnknownByteOrder = 1984;
constexpr int Corrupt = 1985;
}  // namespace exifcode

// One decoded 12-byte directory entry.
struct IFEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t valueField = 0;
    uint8_t asByte = 0;
    std::string asString;
    uint16_t asShort = 0;
    uint32_t asLong = 0;
    Rational asRational;
    bool hasRational = false;  // false when the 8 value bytes lie outside the buffer
    std::vector<uint8_t> asBytes;
};

class EXIFInfo {
public:
    EXIFInfo();

    // Reads a whole JPEG file (FF D8 ... FF D9): the first APP1 segment must
    // be the Exif block. An exifcode; the record is cleared first.
    [[nodiscard]] int parseFrom(const unsigned char* data, unsigned length);
    // Reads from the "Exif" signature on; length runs to the end of the buffer.
    [[nodiscard]] int parseFromEXIFSegment(const unsigned char* data, unsigned length);
    // Every field back to its default (empty, 0 or 0/1).
    void clear();
    // Fills the MakerNote fields from makerNote; always 0 (it reports nothing).
    int ParseMakerNote();

    // IFD0
    std::string make;
    std::string model;
    uint16_t orientation;
    std::string software;
    // EXIF sub-IFD
    Rational exposureTime;
    uint16_t exposureProgram;
    uint16_t isoSpeedRatings;
    std::vector<uint8_t> exifVersion;
    std::string dateTimeOriginal;
    std::string dateTimeDigitized;
    Rational shutterSpeedValue;   // read as signed
    Rational exposureBiasValue;   // read as signed, denominator 3
    Rational maxApertureValue;
    uint16_t meteringMode;
    uint16_t lightSource;
    uint16_t flash;
    Rational focalLength;
    std::vector<uint8_t> makerNote;
    uint16_t fileSource;
    uint16_t sceneType;
    uint16_t whiteBalance;
    Rational digitalZoomRatio;
    uint16_t focalLengthIn35mmFilm;
    uint16_t sceneCaptureType;
    std::string imageUniqueId;
    // Leica MakerNote
    uint32_t serialNumber;
    uint8_t lensCode;
    std::string lensCodeBits;
    Rational mn0311;  // signed
    Rational mn0312;  // signed
    Rational mn0313;  // signed
    Rational mn0322;
    Rational mn0323;
    Rational mn0324;

private:
    // The Exif block from its "Exif" signature to the end of the buffer.
    int parseSegment(const io::ByteReader& segment);
    // Applies the rule of one EXIF sub-IFD entry.
    void applyExifEntry(const IFEntry& entry);
};
