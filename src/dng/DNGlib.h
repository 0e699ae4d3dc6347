#pragma once
// The DNG directories of one image: the tag model, the tree builder, the
// layout and writer (conversion of a RAW+JPEG pair) and the reader and repair
// of a camera DNG.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/ByteReader.h"

class ReadInputData;
class lensdb;
class sensdb;

// Tag numbers of the entries the program writes or changes (TIFF 6.0,
// TIFF/EP, EXIF 2.2 and DNG).
namespace dngtag {
constexpr uint16_t NewSubFileType = 254;
constexpr uint16_t ImageWidth = 256;
constexpr uint16_t ImageLength = 257;
constexpr uint16_t BitsPerSample = 258;
constexpr uint16_t Compression = 259;
constexpr uint16_t PhotometricInterpretation = 262;
constexpr uint16_t Make = 271;
constexpr uint16_t Model = 272;
constexpr uint16_t StripOffsets = 273;
constexpr uint16_t Orientation = 274;
constexpr uint16_t SamplesPerPixel = 277;
constexpr uint16_t RowsPerStrip = 278;
constexpr uint16_t StripByteCounts = 279;
constexpr uint16_t XResolution = 282;
constexpr uint16_t YResolution = 283;
constexpr uint16_t PlanarConfiguration = 284;
constexpr uint16_t ResolutionUnit = 296;
constexpr uint16_t Software = 305;
constexpr uint16_t Artist = 315;
constexpr uint16_t SubIFDs = 330;
constexpr uint16_t CFARepeatPatternDim = 33421;
constexpr uint16_t CFAPattern = 33422;
constexpr uint16_t Copyright = 33432;
constexpr uint16_t ExposureTime = 33434;
constexpr uint16_t FNumber = 33437;
constexpr uint16_t ExifIFD = 34665;
constexpr uint16_t ExposureProgram = 34850;
constexpr uint16_t ISOSpeedRatings = 34855;
constexpr uint16_t SelfTimerMode = 34859;
constexpr uint16_t ExifVersion = 36864;
constexpr uint16_t DateTimeOriginal = 36867;
constexpr uint16_t DateTimeDigitized = 36868;
constexpr uint16_t ShutterSpeedValue = 37377;
constexpr uint16_t ExposureBiasValue = 37380;
constexpr uint16_t MaxApertureValue = 37381;
constexpr uint16_t MeteringMode = 37383;
constexpr uint16_t LightSource = 37384;
constexpr uint16_t Flash = 37385;
constexpr uint16_t FocalLength = 37386;
constexpr uint16_t FocalPlaneXResolution = 37390;
constexpr uint16_t FocalPlaneYResolution = 37391;
constexpr uint16_t FocalPlaneResolutionUnit = 37392;
constexpr uint16_t TIFFEPStandardID = 37398;
constexpr uint16_t MakerNote = 37500;
constexpr uint16_t FileSource = 41728;
constexpr uint16_t SceneType = 41729;
constexpr uint16_t WhiteBalance = 41987;
constexpr uint16_t DigitalZoomRatio = 41988;
constexpr uint16_t FocalLengthIn35mmFilm = 41989;
constexpr uint16_t SceneCaptureType = 41990;
constexpr uint16_t ImageUniqueID = 42016;
constexpr uint16_t LensMake = 42035;
constexpr uint16_t LensModel = 42036;
constexpr uint16_t LensSerialNumber = 42037;
constexpr uint16_t DNGVersion = 50706;
constexpr uint16_t UniqueCameraModel = 50708;
constexpr uint16_t BlackLevelRepeatDim = 50713;
constexpr uint16_t BlackLevel = 50714;
constexpr uint16_t WhiteLevel = 50717;
constexpr uint16_t DefaultCropOrigin = 50719;
constexpr uint16_t DefaultCropSize = 50720;
constexpr uint16_t ColorMatrix1 = 50721;
constexpr uint16_t ColorMatrix2 = 50722;
constexpr uint16_t CameraCalibration1 = 50723;
constexpr uint16_t CameraCalibration2 = 50724;
constexpr uint16_t AsShotNeutral = 50728;
constexpr uint16_t BaselineNoise = 50731;
constexpr uint16_t BaselineSharpness = 50732;
constexpr uint16_t BayerGreenSplit = 50733;
constexpr uint16_t CameraSerialNumber = 50735;
constexpr uint16_t AntiAliasStrength = 50738;
constexpr uint16_t MakerNoteSafety = 50741;
constexpr uint16_t CalibrationIlluminant1 = 50778;
constexpr uint16_t CalibrationIlluminant2 = 50779;
}  // namespace dngtag

// TIFF field types of the tag model.
namespace tifftype {
constexpr uint16_t Byte = 1;
constexpr uint16_t Ascii = 2;
constexpr uint16_t Short = 3;
constexpr uint16_t Long = 4;
constexpr uint16_t Rational = 5;
constexpr uint16_t SByte = 6;
constexpr uint16_t Undefined = 7;
constexpr uint16_t SShort = 8;
constexpr uint16_t SLong = 9;
constexpr uint16_t SRational = 10;

// Bytes per value of a type code, 0 for a code the model does not know.
[[nodiscard]] constexpr uint32_t elementSize(uint16_t type) {
    switch (type) {
        case Byte: case Ascii: case SByte: case Undefined: return 1;
        case Short: case SShort: return 2;
        case Long: case SLong: return 4;
        case Rational: case SRational: return 8;
        default: return 0;
    }
}
}  // namespace tifftype

class DNGlib {
public:
    struct IFDTag {
        uint16_t tag = 0;
        std::vector<uint8_t> data;  // value bytes as written, little-endian
        uint32_t offset = 0;        // out-of-line position, set by the layout
        uint16_t type = 0;
        uint32_t count = 0;
        uint32_t byteLength = 0;
    };
    using TagMap = std::map<uint16_t, IFDTag>;

    DNGlib(ReadInputData* input, lensdb* lenses, sensdb* sensors);
    DNGlib(lensdb* lenses, sensdb* sensors);
    ~DNGlib();

    // ---- tag model ----
    int AddIFDTag(TagMap* dir, uint16_t tag, uint32_t value);
    int AddIFDTag(TagMap* dir, uint16_t tag, uint32_t numerator, uint32_t denominator);
    int AddIFDTag(TagMap* dir, uint16_t tag, uint16_t value);
    int AddIFDTag(TagMap* dir, uint16_t tag, int32_t numerator, int32_t denominator);
    int AddIFDTag(TagMap* dir, uint16_t tag, std::string text);
    int AddIFDTag(TagMap* dir, uint16_t tag, const uint8_t* values, uint32_t count);
    int AddIFDTag(TagMap* dir, uint16_t tag, const uint16_t* values, uint32_t count);
    int AddIFDTag(TagMap* dir, uint16_t tag, const uint32_t* values, uint32_t count);
    int AddIFDTag(TagMap* dir, uint16_t tag, const uint32_t* numerators, const uint32_t* denominators,
                  uint32_t count);
    int AddIFDTag(TagMap* dir, uint16_t tag, const int32_t* numerators, const int32_t* denominators,
                  uint32_t count);
    // Raw bytes of any known type, copied unchanged. An entry of a type code
    // outside 1 to 10 has no element size and so no true count: it is not
    // stored (the directory stays as it was), so that no written file ever
    // carries an entry whose count does not match its bytes.
    int AddIFDTag(TagMap* dir, uint16_t tag, const uint8_t* bytes, uint16_t type, uint32_t length);

    // ---- tree construction (conversion) ----
    int createDNGTree(bool preview, bool blackLevelSet, unsigned short blackLevel, bool verbose,
                      bool altCalibration, bool lensFix);
    int setBlackLevel(TagMap* dir, uint16_t level);

    // ---- layout and writing ----
    // Size of the preview block the layout reserves: 320 x 240 RGB pixels.
    static constexpr uint32_t kPreviewBytes = 320 * 240 * 3;
    // The file header: "II", 42, first directory at offset 8.
    static const uint8_t header[8];

    // Assigns the offsets of the directories, their out-of-line values and
    // the image blocks, and stores the pointer tags. Returns the file size.
    int DoFileLayout(int rawLength);
    // Appends one directory, then its out-of-line values at the offsets the
    // layout gave them, to the file image in out. Returns 0.
    int writeSingleTree(std::vector<uint8_t>& out, TagMap* dir);
    // Writes outDir + inName (extension replaced by DNG): the directories,
    // then the preview (with a preview) and the raw bytes. Returns 0, or 20
    // after printing the error when the file could not be written; then
    // nothing is left under the DNG's name or beside it.
    int writeDNGTree(std::string outDir, std::string inName, const char* raw, const char* preview,
                     int rawLength, int previewLength);
    // The input record's image into outDir, or beside its RAW file.
    int writeDNGTree(std::string outDir);
    int writeDNGTree();

    // ---- reading and repair of a camera DNG ----

    // The MakerNote values the repair uses. The camera's MakerNote is an
    // 8-byte header, an entry count and 12-byte entries in a fixed order; the
    // values are taken from the value fields of the entries 0x0303 (serial
    // number), 0x0310 (lens byte) and 0x0311 to 0x0313 (offsets of the three
    // light values, counted from the MakerNote's first byte): entries 2 and 4
    // to 7, or one place further on where a user profile entry precedes them.
    struct MakerNoteStruct {
        uint32_t serialNumber = 0;
        uint32_t lensValue = 0;  // lens code in bits 7 to 2, 0 = no coded lens
        std::pair<int32_t, int32_t> mn0311{0, 0};
        std::pair<int32_t, int32_t> mn0312{0, 0};
        std::pair<int32_t, int32_t> mn0313{0, 0};
    };

    // Repairs folder + name + ".DNG", a file the camera wrote, into
    // outputDir + name + ".DNG". Returns 0 once written; 17 (damaged or
    // unreadable file) and 19 (not a camera DNG) after printing the error
    // with the file name, nothing written; 20 when the writer failed (it has
    // printed the error). The input is read whole and closed first, and the
    // output replaces the target only when complete, so the camera's file is
    // never lost.
    int fixDNG(std::string folder, std::string name, bool verbose, bool lensFix, bool sensorFix,
               bool darkFieldCreate, bool darkFieldFix, bool estimateRows, bool markOnly, sensdb* db,
               std::string lensOverride, std::string outputDir);

    // Reads the directory at offset in the whole file's bytes into dir (an
    // entry whose number is already present is replaced). Returns the offset
    // just after its last entry, where the next-directory offset lies; or
    // nothing when the directory is damaged: cut off by the end of the file,
    // an entry whose type is outside 1 to 10, a value that does not lie
    // wholly inside the file, or values that together are larger than the
    // file (they must overlap). Reading stops at the damaged entry.
    [[nodiscard]] std::optional<uint32_t> GetIFDs(const io::ByteReader& file, uint32_t offset, TagMap* dir);

    // Decoders of little-endian value bytes: value i of count. They decode
    // only what the bytes hold, so the result is shorter than count when
    // the bytes end early.
    static std::vector<uint16_t> ParseShort(const io::ByteReader& bytes, uint32_t count);
    static std::vector<uint32_t> ParseLong(const io::ByteReader& bytes, uint32_t count);
    static std::vector<int32_t> ParseSLong(const io::ByteReader& bytes, uint32_t count);
    static std::vector<std::pair<int32_t, int32_t>> ParseSRational(const io::ByteReader& bytes, uint32_t count);
    static std::vector<uint16_t> ParseShort(const std::vector<uint8_t>& bytes, uint32_t count);
    static std::vector<uint32_t> ParseLong(const std::vector<uint8_t>& bytes, uint32_t count);
    static std::vector<int32_t> ParseSLong(const std::vector<uint8_t>& bytes, uint32_t count);
    static std::vector<std::pair<int32_t, int32_t>> ParseSRational(const std::vector<uint8_t>& bytes,
                                                                  uint32_t count);

    // The MakerNote's values, or nothing when it is shorter than the 94
    // bytes its seven entries take, lacks one of the five entries or a light
    // value lies outside it.
    [[nodiscard]] static std::optional<MakerNoteStruct> readMakerNote(const std::vector<uint8_t>& makerNote);

    // The 8-bit code of a linear value: the integer part of the square root
    // of 4 x value, limited to 255 (values above 16383).
    [[nodiscard]] static uint8_t linearToCode(uint16_t value);

    // The lens, f-number, MakerNoteSafety, exposure bias and exposure time
    // fixes of the directories read from a camera DNG. Returns 0.
    int fixDNGMetadata(const MakerNoteStruct& makerNote, bool lensFix, const std::string& lensOverride);

    ReadInputData* inputData = nullptr;
    lensdb* lensDb = nullptr;
    sensdb* sensDb = nullptr;
    bool withPreview = false;
    bool verbose = false;
    TagMap ifd0;
    TagMap subIfd;
    TagMap exifIfd;

private:
    // One image block handed to the writer: the bytes at hand and the length
    // the file reserves for it (missing bytes are written as zeros, extra
    // bytes are not written). samples16 marks 16-bit host-order samples,
    // which go into the file least significant byte first.
    struct ImageBlock {
        const void* data = nullptr;
        size_t available = 0;
        size_t length = 0;
        bool samples16 = false;
    };
    int writeDNGFile(const std::string& outDir, const std::string& inName, const ImageBlock& raw,
                     const ImageBlock& previewBlock);
    void fillExifDirectory(bool lensFix);
};

using TagMap = DNGlib::TagMap;
