#pragma once
// The DNG directories of one image: the tag model, the tree builder, the
// layout and writer (conversion of a RAW+JPEG pair) and the reader and repair
// of a camera DNG.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/ByteReader.h"

class ReadInputData;
class lensdb;
class sensdb;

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
    int AddIFDTag(TagMap* dir, uint16_t tag, const uint8_t* bytes, uint16_t type, uint32_t length);

    // ---- tree construction (conversion) ----
    int createDNGTree(bool preview, bool blackLevelSet, unsigned short blackLevel, bool verbose,
                      bool altCalibration, bool lensFix);
    int setBlackLevel(TagMap* dir, uint16_t level);

    // ---- layout and writing ----
    int DoFileLayout(int rawLength);
    int writeDNGTree(std::string outDir, std::string inName, const char* raw, const char* preview,
                     int rawLength, int previewLength);
    int writeDNGTree(std::string outDir);
    int writeDNGTree();

    // ---- reading and repair of a camera DNG ----
    int fixDNG(std::string folder, std::string name, bool verbose, bool lensFix, bool sensorFix,
               bool darkFieldCreate, bool darkFieldFix, bool estimateRows, bool markOnly, sensdb* db,
               std::string lensOverride, std::string outputDir);

    static std::vector<uint16_t> ParseShort(const std::vector<uint8_t>& bytes, uint32_t count);
    static std::vector<uint32_t> ParseLong(const std::vector<uint8_t>& bytes, uint32_t count);
    static std::vector<int32_t> ParseSLong(const std::vector<uint8_t>& bytes, uint32_t count);
    static std::vector<std::pair<int32_t, int32_t>> ParseSRational(const std::vector<uint8_t>& bytes,
                                                                  uint32_t count);

    ReadInputData* inputData = nullptr;
    lensdb* lensDb = nullptr;
    sensdb* sensDb = nullptr;
    bool withPreview = false;
    bool verbose = false;
    TagMap ifd0;
    TagMap subIfd;
    TagMap exifIfd;
};

using TagMap = DNGlib::TagMap;
