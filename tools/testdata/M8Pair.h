#pragma once
// Writer of synthetic Leica M8 files for the tests, the example tool and the
// benchmark:
// NAME.RAW (bare little-endian 16-bit samples), NAME.JPG (a real, small,
// decodable baseline JPEG with an APP1 Exif block and a Leica MakerNote) and
// optionally NAME.BIA (a dark frame in the RAW file's layout).
//
// Three levels, from convenient to fully controlled:
//   1. writePair(folder, name, PairSpec)          -- files on disk
//   2. makeJpeg(ExifValues)                       -- JPG bytes in memory
//   3. exifLayout(ExifValues) -> edit the entry lists -> makeJpeg(ExifLayout, JpegOptions)
//      for variants: odd types, inline/out-of-line values, offsets that point
//      anywhere, a wrong APP1 length, no FF D9, extra segments before the Exif block.
//
// Strings: the writer stores every ASCII value with its terminating NUL
// counted, as the camera does, so a reader that keeps `count` bytes sees
// the text followed by one '\0'. Use asciiZ("text") for that expectation.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tiff/Rational.h"
#include "io/ByteReader.h"

namespace fixtures {

// ---------------------------------------------------------------- RAW files

constexpr int kRawWidth = 3968;         // image columns cut out of each file row
constexpr int kRawHeight = 2646;        // image rows
constexpr int kRawStride = 3976;        // samples from one row start to the next
constexpr int kRawSkip = 54;            // samples before the first image sample
constexpr uint64_t kRawFileSamples = 10520542;   // samples of a complete file
constexpr uint64_t kRawFileBytes = 21041084;     // bytes of a complete file

// File sample index of image sample (row, col).
[[nodiscard]] constexpr uint64_t rawFileSampleIndex(int row, int col) {
    return uint64_t(kRawSkip) + uint64_t(kRawStride) * uint64_t(row) + uint64_t(col);
}

// Content by image coordinates of the 3968 x 2646 crop.
using ImageFill = std::function<uint16_t(int row, int col)>;
// Content by file sample index (0 .. fileBytes/2 - 1), crop or not.
using FileSampleFill = std::function<uint16_t(uint64_t sampleIndex)>;

// A picture-like 14-bit scene: smooth gradients, a few discs and bars, and
// different levels for the red, green and blue sites of the mosaic.
[[nodiscard]] uint16_t sceneSample(int row, int col);

struct RawSpec {
    // Image content (ignored when fileSamples is set). Default: sceneSample.
    ImageFill image;
    // When set, gives every file sample directly (the crop included).
    FileSampleFill fileSamples;
    // Value of the file samples outside the crop when `image` is used.
    uint16_t padding = 0;
    // Length of the written file in bytes: shorter truncates the samples,
    // longer appends further samples (padding), odd lengths end in half a sample.
    uint64_t fileBytes = kRawFileBytes;
};

// Writes a RAW (or BIA) file in large blocks. False on a write failure.
[[nodiscard]] bool writeRawFile(const std::filesystem::path& file, const RawSpec& setup);
[[nodiscard]] bool writeRawFile(const std::filesystem::path& file, const ImageFill& image,
                                uint64_t fileBytes = kRawFileBytes);

// ------------------------------------------------------- directory entries

// One 12-byte directory entry as it will be written.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;      // TIFF field type, any number (also invalid ones)
    uint32_t count = 0;
    // The value bytes, already encoded in the directory's byte order. Up to
    // 4 bytes stand inline (left-justified, zero padded); longer values are
    // stored out of line and the value field gets their offset.
    std::vector<uint8_t> value;
    // When set, written verbatim as the value field and `value` is not
    // stored anywhere: an offset that points where the test wants.
    std::optional<uint32_t> valueField;
};

// Entry makers; the byte order is that of the directory they go into
// (MakerNote entries are always little-endian).
[[nodiscard]] Entry byteEntry(uint16_t tag, uint8_t v);
[[nodiscard]] Entry asciiEntry(uint16_t tag, const std::string& text);          // count = size + 1 (NUL)
[[nodiscard]] Entry shortEntry(uint16_t tag, uint16_t v, io::ByteOrder order);
[[nodiscard]] Entry longEntry(uint16_t tag, uint32_t v, io::ByteOrder order);
[[nodiscard]] Entry rationalEntry(uint16_t tag, uint32_t num, uint32_t den, io::ByteOrder order);
[[nodiscard]] Entry srationalEntry(uint16_t tag, int32_t num, int32_t den, io::ByteOrder order);
[[nodiscard]] Entry undefinedEntry(uint16_t tag, const std::vector<uint8_t>& bytes);

// The text plus one NUL: what the reader stores for asciiEntry(tag, text).
[[nodiscard]] inline std::string asciiZ(const std::string& text) { return text + std::string(1, '\0'); }

// ------------------------------------------------------------ Leica MakerNote

using SRational = ::SRational;

// The serial number of the pair fixture's camera.
inline constexpr uint32_t kPairSerialNumber = 3106012;

struct MakerNoteValues {
    bool present = true;                 // false: no MakerNote tag at all
    uint32_t serialNumber = kPairSerialNumber;  // 0x0303 LONG
    uint8_t lensByte = (33 << 2) | 3;    // 0x0310 LONG: lens code 33 (a 50 mm f/2), frame lines 50/75 mm
    // The light values are 16.16 fixed point: 0x0311 - 0x0312 + 285082 is the
    // camera's f-number estimate (here 262144, f/4, as the EXIF FNumber says).
    SRational mn0311{763494, 65536};     // external brightness value (11.65)
    SRational mn0312{786432, 65536};     // measured light value (12.0)
    SRational mn0313{262144, 65536};     // approximate f-number (4.0)
    Rational mn0322{141, 256};           // white balance red level (the scene of sceneSample is neutral)
    Rational mn0323{256, 256};           // green
    Rational mn0324{179, 256};           // blue
    // Added after the camera's entries (a repeated tag wins over the earlier one).
    std::vector<Entry> extra;
};

// The camera's entry list: 0x0300 quality, 0x0302 user profile, 0x0303,
// 0x0304 white balance, 0x0310 to 0x0313, 0x0320, 0x0321, 0x0322 to 0x0324,
// 0x0330 firmware (ASCII, out of line), then `extra`.
[[nodiscard]] std::vector<Entry> makerNoteEntries(const MakerNoteValues& values);

// MakerNote bytes as the camera writes them in a JPEG: "LEICA\0\0\0", a
// little-endian entry count, the entries, a zero next-IFD link, then the
// out-of-line values; an out-of-line offset o points at MakerNote byte o + 8.
[[nodiscard]] std::vector<uint8_t> makeMakerNote(const std::vector<Entry>& entries);

// ------------------------------------------------------------------- EXIF

struct ExifValues {
    io::ByteOrder order = io::ByteOrder::Little;
    // IFD0
    std::string make = "Leica Camera AG";
    std::string model = "M8 Digital Camera";
    uint16_t orientation = 1;
    std::string software = "2.014";
    // EXIF sub-IFD
    Rational exposureTime{4, 1000};            // 1/250 s as the camera stores it
    Rational fNumber{40, 10};                  // written; the reader ignores it
    uint16_t exposureProgram = 3;              // aperture priority
    uint16_t isoSpeedRatings = 160;
    std::vector<uint8_t> exifVersion{'0', '2', '2', '0'};
    std::string dateTimeOriginal = "2007:06:14 15:42:07";
    std::string dateTimeDigitized = "2007:06:14 15:42:07";
    SRational shutterSpeedValue{7966, 1000};
    SRational exposureBiasValue{0, 1};
    Rational maxApertureValue{400, 100};
    uint16_t meteringMode = 2;
    uint16_t lightSource = 0;
    uint16_t flash = 0;
    Rational focalLength{50000, 1000};
    uint16_t fileSource = 3;                   // written as SHORT unless standardTypes
    uint16_t sceneType = 1;                    // written as SHORT unless standardTypes
    uint16_t whiteBalance = 0;
    Rational digitalZoomRatio{0, 1};
    uint16_t focalLengthIn35mmFilm = 67;
    uint16_t sceneCaptureType = 0;
    std::string imageUniqueId = "00000000000000000000000000002F5B";
    // true: FileSource and SceneType as UNDEFINED of count 1 (the EXIF standard's type).
    bool standardTypes = false;
    MakerNoteValues makerNote;
};

// The directories before they are laid out; edit them for variants.
struct ExifLayout {
    io::ByteOrder order = io::ByteOrder::Little;
    std::vector<Entry> ifd0;      // the Exif IFD pointer is appended when exifPointer
    std::vector<Entry> exif;      // the EXIF sub-IFD (with the MakerNote entry)
    bool exifPointer = true;
};

// The entries a camera would write for these values, in ascending tag order.
[[nodiscard]] ExifLayout exifLayout(const ExifValues& values);

// "Exif\0\0" and the TIFF block: header, IFD0, out-of-line values of IFD0,
// the EXIF sub-IFD and its values (offsets counted from the TIFF header).
[[nodiscard]] std::vector<uint8_t> makeExifPayload(const ExifLayout& layout);

// Size of the grey picture in the JPG unless JpegOptions say otherwise.
constexpr int kJpegWidth = 64;
constexpr int kJpegHeight = 48;

struct JpegOptions {
    // Whole segments (marker included) put between SOI and the Exif APP1,
    // e.g. xmpSegment() to hide the Exif block behind another APP1.
    std::vector<std::vector<uint8_t>> segmentsBefore;
    // Written as the APP1 length field instead of the real one.
    std::optional<uint16_t> app1Length;
    // false: no Exif APP1 at all.
    bool exifSegment = true;
    // false: the stream ends without FF D9.
    bool endMarker = true;
    // Size of the grey picture (multiples of 8).
    int width = kJpegWidth;
    int height = kJpegHeight;
    // A whole JPEG stream (for example cameraPictureJpeg() of
    // testdata/CameraJpeg.h) whose segments after its SOI take the place of
    // the grey picture; empty: the grey picture.
    std::vector<uint8_t> picture;
};

// A whole JPEG file: SOI, segmentsBefore, APP1 Exif, DQT, SOF0, DHT, SOS,
// entropy-coded data, EOI.
[[nodiscard]] std::vector<uint8_t> makeJpeg(const ExifLayout& layout, const JpegOptions& options = {});
[[nodiscard]] std::vector<uint8_t> makeJpeg(const ExifValues& values, const JpegOptions& options = {});
// The same picture around any APP1 payload (for hand-made Exif blocks).
[[nodiscard]] std::vector<uint8_t> makeJpegWithPayload(const std::vector<uint8_t>& app1Payload,
                                                       const JpegOptions& options = {});
// An APP1 XMP segment (marker included).
[[nodiscard]] std::vector<uint8_t> xmpSegment();

// ------------------------------------------------------------------ pairs

struct PairSpec {
    ExifValues exif;
    JpegOptions jpeg;
    RawSpec raw;
    std::optional<RawSpec> bia;          // set: NAME.BIA is written too
    bool writeJpg = true;
    bool writeRaw = true;
};

struct PairFiles {
    std::filesystem::path raw, jpg, bia;  // bia empty when none was written
};

// Writes NAME.RAW, NAME.JPG (and NAME.BIA) into folder. False on a write failure.
[[nodiscard]] bool writePair(const std::filesystem::path& folder, const std::string& name, const PairSpec& setup,
                             PairFiles* written = nullptr);


}  // namespace fixtures
