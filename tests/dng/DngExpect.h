#pragma once
// Expected directory entries written as tables: tag, type, count and the
// value bytes, with small helpers that spell the bytes of typical values.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/ImageRecord.h"
#include "tiff/TiffDirectory.h"

namespace dngexpect {

using Bytes = std::vector<uint8_t>;

struct Row {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data;
};

inline Bytes L(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes S(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes R(uint32_t n, uint32_t d) { return cat({L(n), L(d)}); }
inline Bytes SR(int32_t n, int32_t d) { return R(uint32_t(n), uint32_t(d)); }
inline Bytes A(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
// Nine signed fractions in row order.
inline Bytes M(std::initializer_list<std::pair<int32_t, int32_t>> values) {
    Bytes out;
    for (auto [n, d] : values) {
        Bytes v = SR(n, d);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

constexpr uint16_t BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEFINED = 7, SRATIONAL = 10;

// The directory holds exactly these entries, in this ascending order.
inline void expectDirectory(const tiff::TiffDirectory& dir, const std::vector<Row>& rows, const char* name) {
    EXPECT_EQ(dir.size(), rows.size()) << name;
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].tag, rows[i].tag) << "table order " << rows[i].tag;
    for (const Row& r : rows) {
        const tiff::TiffEntry* t = dir.find(r.tag);
        if (t == nullptr) {
            ADD_FAILURE() << name << ": tag " << r.tag << " missing";
            continue;
        }
        EXPECT_EQ(t->type, r.type) << name << " tag " << r.tag;
        EXPECT_EQ(t->count, r.count) << name << " tag " << r.tag;
        EXPECT_EQ(t->bytes, r.data) << name << " tag " << r.tag;
    }
    for (const auto& [tag, entry] : dir) {
        bool listed = false;
        for (const Row& r : rows) listed = listed || r.tag == tag;
        EXPECT_TRUE(listed) << name << ": unexpected tag " << tag;
    }
}

// A record as the readers leave it after a successful read of an M8 pair,
// with small image buffers (the tree only reads width and height).
inline void fillRecord(ImageRecord& in) {
    in.image.width = 3968;
    in.image.height = 2646;
    in.folder = "";
    in.rawName = "L1000001.RAW";
    in.jpgName = "L1000001.JPG";
    ExifRecord& x = in.exif;
    x.make = "Leica Camera AG";
    x.model = "M8 Digital Camera";
    x.orientation = 1;
    x.software = "1.107";
    x.dateTimeOriginal = "2008:05:17 14:03:22";
    x.dateTimeDigitized = "2008:05:17 14:03:22";
    x.exposureTime = {1, 250};
    x.exposureProgram = 3;
    x.isoSpeedRatings = 160;
    x.exifVersion = {'0', '2', '2', '0'};
    x.shutterSpeedValue = {uint32_t(7965784), 1000000};
    x.exposureBiasValue = {uint32_t(-1), 3};
    x.maxApertureValue = {0, 1};
    x.meteringMode = 2;
    x.lightSource = 0;
    x.flash = 0;
    x.focalLength = {0, 1};
    x.makerNote = Bytes(220, 0x5A);
    x.fileSource = 0x0103;  // only the low byte is written
    x.sceneType = 1;
    x.whiteBalance = 0;
    x.digitalZoomRatio = {0, 1};
    x.focalLengthIn35mmFilm = 0;
    x.sceneCaptureType = 0;
    x.imageUniqueId = "00000000000000000000000000000000";
    x.serialNumber = 3104567;
    x.lensCode = 0;
    x.lensCodeBits = "000000";
    x.mn0311 = {uint32_t(-40000), 65536};
    x.mn0312 = {uint32_t(-40000), 65536};
    x.mn0313 = {uint32_t(285082), 65536};
    x.mn0322 = {1, 1};
    x.mn0323 = {256, 601};
    x.mn0324 = {256, 434};
}

}  // namespace dngexpect
