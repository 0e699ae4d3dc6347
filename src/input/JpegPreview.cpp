#include "input/JpegPreview.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "io/ByteReader.h"
#include "io/FileIO.h"

namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kSof0 = 0xC0, kApp1 = 0xE1;

// Markers that stand alone, without a length.
bool isStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The frame headers of every coding process (0xC4, 0xC8 and 0xCC are other segments).
bool isFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isExifSegment(const io::ByteReader& file, uint64_t payload, uint16_t length) {
    static constexpr uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    const auto head = file.bytes(payload, sizeof kExif);
    return length >= 2 + sizeof kExif && head && std::memcmp(head->data(), kExif, sizeof kExif) == 0;
}

bool isSubsampling(unsigned factor) { return factor == 1 || factor == 2 || factor == 4; }

// The baseline frame header whose payload starts at at (after the length):
// 8-bit samples, three components, the first (luma) sampled h x v against
// chroma sampled once.
JpegPreviewStatus readFrame(const io::ByteReader& file, uint64_t at, uint16_t length, JpegPreview& preview) {
    const auto precision = file.u8(at);
    const auto height = file.u16(at + 1);
    const auto width = file.u16(at + 3);
    const auto components = file.u8(at + 5);
    if (!precision || !height || !width || !components) return JpegPreviewStatus::Damaged;
    if (*precision != 8 || *components != 3 || *height == 0) return JpegPreviewStatus::NotBaseline;
    if (length != 8 + 3 * 3) return JpegPreviewStatus::Damaged;
    if (*width > kMaxPreviewJpegSide || *height > kMaxPreviewJpegSide) return JpegPreviewStatus::TooLarge;
    const auto luma = file.u8(at + 7), cb = file.u8(at + 10), cr = file.u8(at + 13);
    if (!luma || !cb || !cr) return JpegPreviewStatus::Damaged;
    const unsigned h = *luma >> 4, v = *luma & 0x0F;
    if (*cb != 0x11 || *cr != 0x11 || !isSubsampling(h) || !isSubsampling(v) || v > h)
        return JpegPreviewStatus::NotBaseline;
    preview.width = *width;
    preview.height = *height;
    preview.subsampleH = static_cast<uint16_t>(h);
    preview.subsampleV = static_cast<uint16_t>(v);
    return JpegPreviewStatus::Ok;
}

struct Range {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// Walks the segments from the start marker to the start of the scan: reads
// the frame header and notes the Exif segments, which the stream leaves out.
JpegPreviewStatus walkSegments(const io::ByteReader& file, JpegPreview& preview, std::vector<Range>& exif) {
    if (file.u16(0) != uint16_t(0xFF00 | kSoi)) return JpegPreviewStatus::Damaged;
    bool frame = false;
    uint64_t pos = 2;
    for (;;) {
        const uint64_t segment = pos;
        if (file.u8(pos) != uint8_t(0xFF)) return JpegPreviewStatus::Damaged;
        while (file.u8(pos) == uint8_t(0xFF)) ++pos;  // fill bytes
        const auto marker = file.u8(pos++);
        if (!marker || *marker == kSoi || *marker == kEoi) return JpegPreviewStatus::Damaged;
        if (isStandalone(*marker)) continue;
        const auto length = file.u16(pos);
        if (!length || *length < 2 || !file.has(pos, *length)) return JpegPreviewStatus::Damaged;
        if (*marker == kSos) return frame ? JpegPreviewStatus::Ok : JpegPreviewStatus::Damaged;
        if (isFrameHeader(*marker)) {
            if (frame) return JpegPreviewStatus::Damaged;
            if (*marker != kSof0) return JpegPreviewStatus::NotBaseline;
            if (const auto status = readFrame(file, pos + 2, *length, preview); status != JpegPreviewStatus::Ok)
                return status;
            frame = true;
        }
        if (*marker == kApp1 && isExifSegment(file, pos + 2, *length)) exif.push_back({segment, pos + *length});
        pos += *length;
    }
}

// The file's bytes without the given ranges, which are in file order.
std::vector<uint8_t> withoutRanges(const uint8_t* data, size_t size, const std::vector<Range>& ranges) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint64_t from = 0;
    for (const Range& r : ranges) {
        out.insert(out.end(), data + from, data + r.begin);
        from = r.end;
    }
    out.insert(out.end(), data + from, data + size);
    return out;
}

// The largest scale of the decoder that still leaves side pixels on the
// long side.
unsigned decodeScale(uint32_t longSide, uint32_t side) {
    for (unsigned scale : {8u, 4u, 2u})
        if (longSide >= side * scale) return scale;
    return 1;
}

// The size of at most side pixels (or the frame's when smaller) on the long
// side, in the frame's aspect ratio, within the decoded picture.
void fittedSize(const JpegPreview& preview, const codec::RgbImage& decoded, uint32_t side, uint32_t& width,
                uint32_t& height) {
    const bool wide = preview.width >= preview.height;
    const uint64_t longSide = wide ? preview.width : preview.height;
    const uint64_t shortSide = wide ? preview.height : preview.width;
    const uint64_t fitLong = std::min<uint64_t>(side, longSide);
    const uint64_t fitShort = std::max<uint64_t>(1, (shortSide * fitLong + longSide / 2) / longSide);
    width = static_cast<uint32_t>(std::min<uint64_t>(wide ? fitLong : fitShort, decoded.width));
    height = static_cast<uint32_t>(std::min<uint64_t>(wide ? fitShort : fitLong, decoded.height));
}

// An empty picture of the size fittedSize gives.
codec::RgbImage fittedPicture(const JpegPreview& preview, const codec::RgbImage& decoded, uint32_t side) {
    codec::RgbImage out;
    fittedSize(preview, decoded, side, out.width, out.height);
    out.pixels.resize(size_t(out.width) * out.height * 3);
    return out;
}

// The thumbnail and, for a frame larger than it, the medium preview, from
// the decoded picture: bands of their rows (two of the thumbnail's, four of
// the medium picture's) are pieces for the scheduler's threads, the medium
// picture's encoding follows on this one.
void makeSmallerPictures(JpegPreview& preview, const codec::RgbImage& decoded, Scheduler* scheduler) {
    constexpr uint32_t kThumbnailBands = 2, kMediumBands = 4;
    preview.thumbnail = fittedPicture(preview, decoded, kThumbnailSide);
    const bool medium = std::max(preview.width, preview.height) > kMediumPreviewSide;
    codec::RgbImage mediumPicture = medium ? fittedPicture(preview, decoded, kMediumPreviewSide) : codec::RgbImage{};
    const auto shrinkBand = [&](codec::RgbImage& picture, size_t band, uint32_t bands) {
        const uint32_t rows = picture.height;
        codec::shrinkRgbRows(decoded, picture, uint32_t(uint64_t(band) * rows / bands),
                             uint32_t(uint64_t(band + 1) * rows / bands));
    };
    const auto piece = [&](size_t index) {
        if (index < kThumbnailBands)
            shrinkBand(preview.thumbnail, index, kThumbnailBands);
        else
            shrinkBand(mediumPicture, index - kThumbnailBands, kMediumBands);
    };
    forEachPiece(scheduler, kThumbnailBands + (medium ? kMediumBands : 0), piece);
    if (!medium) return;
    preview.medium.width = mediumPicture.width;
    preview.medium.height = mediumPicture.height;
    preview.medium.stream = codec::encodeJpeg(mediumPicture, kMediumPreviewQuality);
}

JpegPreviewStatus decodeStatus(codec::JpegDecodeStatus status) {
    switch (status) {
        case codec::JpegDecodeStatus::Ok: return JpegPreviewStatus::Ok;
        case codec::JpegDecodeStatus::NotYCbCr: return JpegPreviewStatus::NotBaseline;
        case codec::JpegDecodeStatus::TooLarge: return JpegPreviewStatus::TooLarge;
        case codec::JpegDecodeStatus::Damaged: break;
    }
    return JpegPreviewStatus::Damaged;
}

}  // namespace

JpegPreviewResult readJpegPreviewBytes(const uint8_t* data, size_t size, Scheduler* scheduler) {
    JpegPreviewResult result;
    if (size > kMaxPreviewJpegBytes) {
        result.status = JpegPreviewStatus::TooLarge;
        return result;
    }
    const io::ByteReader file(data, size, io::ByteOrder::Big);
    std::vector<Range> exif;
    JpegPreview& preview = result.preview;
    result.status = walkSegments(file, preview, exif);
    if (result.status != JpegPreviewStatus::Ok) return result;
    preview.stream = withoutRanges(data, size, exif);

    // The stream that goes into the file is the one decoded.
    const uint32_t longSide = std::max(preview.width, preview.height);
    const uint32_t side = longSide > kMediumPreviewSide ? kMediumPreviewSide : kThumbnailSide;
    codec::JpegDecodeResult decoded =
        codec::decodeJpegScaled(preview.stream.data(), preview.stream.size(), decodeScale(longSide, side));
    result.status = decodeStatus(decoded.status);
    if (result.status != JpegPreviewStatus::Ok) return result;
    makeSmallerPictures(preview, decoded.image, scheduler);
    if (preview.thumbnail.pixels.empty() || (longSide > kMediumPreviewSide && preview.medium.stream.empty()))
        result.status = JpegPreviewStatus::Damaged;
    return result;
}

JpegPreviewResult readJpegPreview(const std::string& path, Scheduler* scheduler) {
    JpegPreviewResult result;
    io::InputFile file;
    if (!file.open(path)) return result;
    if (file.length() > kMaxPreviewJpegBytes) {
        result.status = JpegPreviewStatus::TooLarge;
        return result;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file.length()));
    if (file.readAt(0, bytes.data(), bytes.size()) != bytes.size()) {
        result.readFailure = file.readFailure();
        return result;
    }
    file.close();
    return readJpegPreviewBytes(bytes.data(), bytes.size(), scheduler);
}
