/*
 * Builds a synthetic little-endian DNG in memory, with an RGB preview, an 8-bit mosaic image and a
 * Leica MakerNote, and can write it to disk. makeCameraDng turns a set of values into three
 * editable directories plus pixel data and leaves the file positions as zero placeholders. The
 * entries can then be changed with findEntry, setEntry or removeEntry. cameraDngBytes comes last:
 * it measures the directories, fills the placeholders in its own copies and lays out header,
 * directories, preview and raw data. The measuring and the writing helpers must agree on the size
 * of each entry, or the blocks would overlap.
 */
#include "testdata/CameraDng.h"

#include <algorithm>
#include <limits>

#include "io/FileIO.h"

namespace fixtures {

namespace {

constexpr uint32_t kPreviewRowsPerStrip = 16;
constexpr uint32_t kRawRowsPerStrip = 16;
// Must equal the directory offset in the last four bytes of the header in cameraDngBytes.
constexpr uint32_t kIFD0Offset = 8;

// Low byte first, to match the II byte order mark of the file: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites in place, so out must already reach pos + 2; cameraDngBytes sizes the whole file
// first.
void write16(std::vector<uint8_t>& out, size_t pos, uint16_t v) {
    out[pos] = uint8_t(v);
    out[pos + 1] = uint8_t(v >> 8);
}

void write32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out[pos + i] = uint8_t(v >> (8 * i));
}

// Strips of rowsPerStrip rows of rowBytes bytes; the last may be shorter.
std::vector<uint32_t> stripSizes(uint32_t rows, uint32_t rowsPerStrip, uint32_t rowBytes) {
    std::vector<uint32_t> sizes;
    // The preview's 240 rows of 960 bytes give 15 strips of 16 * 960 = 15360 bytes.
    for (uint32_t row = 0; row < rows; row += rowsPerStrip) sizes.push_back(std::min(rowsPerStrip, rows - row) * rowBytes);
    return sizes;
}

// Strips lie back to back, so each offset is the running sum of the sizes before it: start 1000
// with sizes 300, 300 and 100 gives 1000, 1300 and 1600.
std::vector<uint32_t> stripOffsets(uint32_t start, const std::vector<uint32_t>& sizes) {
    std::vector<uint32_t> offsets;
    for (uint32_t size : sizes) {
        offsets.push_back(start);
        start += size;
    }
    return offsets;
}

// Bytes an entry takes after its directory. Up to four bytes fit in the entry's own value field
// and cost nothing here; longer values are padded to an even length, so 5 bytes take 6.
uint64_t outOfLineLength(const DngEntry& e) { return e.value.size() > 4 ? e.value.size() + (e.value.size() & 1) : 0; }

uint64_t directorySize(const DngDirectory& dir) {
    // Two bytes of entry count, 12 per entry and four for the next-directory link. The result is
    // even, which keeps directories that follow one another on word boundaries.
    uint64_t size = 2 + 12 * uint64_t(dir.size()) + 4;
    for (const auto& e : dir) size += outOfLineLength(e);
    return size;
}

// Fills a pointer or strip entry with its real value unless the test fixed
// its value field.
void fillValue(DngDirectory& dir, uint16_t tag, const std::vector<uint32_t>& values) {
    // A removed entry stays removed. The placeholder must already hold as many LONGs as values
    // has, because the directory sizes are measured before this call.
    DngEntry* e = findEntry(dir, tag);
    if (!e || e->valueField || e->fixedValue) return;
    *e = longEntry(tag, values);
}

void writeDirectory(std::vector<uint8_t>& out, const DngDirectory& dir, uint32_t at) {
    write16(out, at, uint16_t(dir.size()));
    // Out-of-line values start right behind the link field, in entry order, just as directorySize
    // counts them.
    uint32_t valuePos = at + 2 + 12 * uint32_t(dir.size()) + 4;
    uint32_t pos = at + 2;
    for (const auto& e : dir) {
        write16(out, pos, e.tag);
        write16(out, pos + 2, e.type);
        write32(out, pos + 4, e.count);
        if (e.value.size() > 4) {
            std::copy(e.value.begin(), e.value.end(), out.begin() + valuePos);
            // A forced valueField changes only the stored offset; the value bytes are still
            // written at their normal place, so the layout stays the same.
            write32(out, pos + 8, e.valueField.value_or(valuePos));
            valuePos += uint32_t(outOfLineLength(e));
        } else if (e.valueField) {
            write32(out, pos + 8, *e.valueField);
        } else {
            // A short value sits at the start of the four-byte field; the rest keeps the zeros the
            // buffer was created with.
            std::copy(e.value.begin(), e.value.end(), out.begin() + pos + 8);
        }
        pos += 12;
    }
    // A zero link ends the chain: the other directories are reached through pointer entries, not
    // as successors.
    write32(out, pos, 0);
}

// Standard light A and D65 matrices, XYZ to camera, in ten-thousandths.
const std::vector<std::pair<int32_t, int32_t>> kColorMatrix1 = {
    {12604, 10000}, {-5340, 10000}, {-1104, 10000}, {-3792, 10000}, {11522, 10000},
    {2540, 10000},  {-652, 10000},  {1410, 10000},  {6004, 10000}};
const std::vector<std::pair<int32_t, int32_t>> kColorMatrix2 = {
    {7675, 10000},  {-2196, 10000}, {-305, 10000}, {-5860, 10000}, {14119, 10000},
    {1856, 10000},  {-2425, 10000}, {4006, 10000}, {6578, 10000}};

}  // namespace

uint8_t defaultRawCode(int row, int col) {
    // Stays within a byte for positions inside the image: at most 40 + 149 + 49 + 12 = 250. The
    // modulo term makes neighbouring samples differ, so a shifted row or column shows up.
    return uint8_t(40 + col * 150 / kCameraDngWidth + row * 50 / kCameraDngHeight + (row + col) % 13);
}

uint8_t defaultPreviewByte(size_t i) {
    // Byte i belongs to pixel i / 3 of a picture 320 pixels wide, and i % 3 picks the channel.
    // Byte 961 is pixel 320, so x = 0, y = 1 and the green channel: 255 / 239 = 1.
    const size_t pixel = i / 3, x = pixel % 320, y = pixel / 320;
    switch (i % 3) {
        case 0: return uint8_t(x * 255 / 319);
        case 1: return uint8_t(y * 255 / 239);
        default: return uint8_t((x + y) & 0xFF);
    }
}

DngEntry byteEntry(uint16_t tag, std::vector<uint8_t> values, uint16_t type) {
    // Braced initialisers run from left to right, so the count is read before values is moved
    // from.
    DngEntry e{tag, type, uint32_t(values.size()), std::move(values), std::nullopt, false};
    return e;
}

DngEntry dngAsciiEntry(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The terminating NUL is part of an ASCII value and of its count: \"M8\" has count 3.
    bytes.push_back(0);
    return byteEntry(tag, std::move(bytes), 2);
}

DngEntry shortEntry(uint16_t tag, const std::vector<uint16_t>& values) {
    // The count is in values, not bytes: three SHORTs have count 3 and six bytes of data.
    DngEntry e{tag, 3, uint32_t(values.size()), {}, std::nullopt, false};
    for (uint16_t v : values) put16(e.value, v);
    return e;
}

DngEntry longEntry(uint16_t tag, const std::vector<uint32_t>& values) {
    DngEntry e{tag, 4, uint32_t(values.size()), {}, std::nullopt, false};
    for (uint32_t v : values) put32(e.value, v);
    return e;
}

// Each pair is one value of eight bytes, so even a single rational is stored out of line.
DngEntry rationalEntry(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values) {
    DngEntry e{tag, 5, uint32_t(values.size()), {}, std::nullopt, false};
    for (const auto& [n, d] : values) {
        put32(e.value, n);
        put32(e.value, d);
    }
    return e;
}

DngEntry srationalEntry(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& values) {
    DngEntry e{tag, 10, uint32_t(values.size()), {}, std::nullopt, false};
    for (const auto& [n, d] : values) {
        // The cast keeps the two's complement bits: -5340 is stored as 0xFFFFEB24.
        put32(e.value, uint32_t(n));
        put32(e.value, uint32_t(d));
    }
    return e;
}

// Returns the first match as a pointer into dir, so the caller can alter the entry in place;
// nullptr when the tag is absent.
DngEntry* findEntry(DngDirectory& dir, uint16_t tag) {
    for (auto& e : dir)
        if (e.tag == tag) return &e;
    return nullptr;
}

bool removeEntry(DngDirectory& dir, uint16_t tag) {
    // Removes just the first entry with the tag; a duplicate further on stays.
    const auto it = std::find_if(dir.begin(), dir.end(), [tag](const DngEntry& e) { return e.tag == tag; });
    if (it == dir.end()) return false;
    dir.erase(it);
    return true;
}

void setEntry(DngDirectory& dir, DngEntry entry) {
    if (DngEntry* e = findEntry(dir, entry.tag)) {
        *e = std::move(entry);
        return;
    }
    // A new tag goes before the first larger one, or at the end, which keeps the ascending tag
    // order TIFF asks for, provided dir was sorted before.
    const auto at = std::find_if(dir.begin(), dir.end(), [&](const DngEntry& e) { return e.tag > entry.tag; });
    dir.insert(at, std::move(entry));
}

void putU32(std::vector<uint8_t>& bytes, size_t pos, uint32_t value) {
    // Grows the buffer with zeros when the value would pass its end: with 6 bytes and pos 4 it
    // becomes 8 bytes long.
    if (bytes.size() < pos + 4) bytes.resize(pos + 4);
    write32(bytes, pos, value);
}

uint32_t getU32(const std::vector<uint8_t>& bytes, size_t pos) {
    // Reads without a range check, so the caller must make sure that pos + 4 does not exceed the
    // size.
    return uint32_t(bytes[pos]) | uint32_t(bytes[pos + 1]) << 8 | uint32_t(bytes[pos + 2]) << 16 |
           uint32_t(bytes[pos + 3]) << 24;
}

// Lays the note out as an eight-byte signature, the entry count, the entries, a zero link and then
// the long values. Numbers are little-endian.
std::vector<uint8_t> makeLeicaMakerNote(const CameraDngValues& v) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> value;
    };
    auto u32 = [](uint32_t x) {
        std::vector<uint8_t> b;
        put32(b, x);
        return b;
    };
    auto u16 = [](uint16_t x) {
        std::vector<uint8_t> b;
        put16(b, x);
        return b;
    };
    auto rational = [](uint32_t n, uint32_t d) {
        std::vector<uint8_t> b;
        put32(b, n);
        put32(b, d);
        return b;
    };
    std::vector<Entry> entries = {
        {0x0300, 3, 1, u16(2)},                                              // quality
        {0x0303, 4, 1, u32(v.serialNumber)},                                 // serial number
        {0x0304, 3, 1, u16(0)},                                              // white balance
        {0x0310, 4, 1, u32(v.lensValue)},                                    // lens type
        {0x0311, 10, 1, rational(uint32_t(v.mn0311.first), uint32_t(v.mn0311.second))},
        {0x0312, 10, 1, rational(uint32_t(v.mn0312.first), uint32_t(v.mn0312.second))},
        {0x0313, 10, 1, rational(uint32_t(v.mn0313.first), uint32_t(v.mn0313.second))},
        {0x0320, 9, 1, u32(uint32_t(21))},                                   // camera temperature
        {0x0321, 3, 1, u16(5200)},                                           // colour temperature
        {0x0322, 5, 1, rational(1842, 1000)},                                // red level
        {0x0323, 5, 1, rational(1000, 1000)},                                // green level
        {0x0324, 5, 1, rational(1506, 1000)},                                // blue level
        {0x0330, 4, 1, u32(0x00010002)},                                     // board version
    };
    // Position 1 lies between 0x0300 and 0x0303, so the tags stay ascending. This has to happen
    // before the count and valuePos are computed.
    if (v.userProfile) entries.insert(entries.begin() + 1, Entry{0x0302, 4, 1, u32(1)});
    std::vector<uint8_t> note = {'L', 'E', 'I', 'C', 'A', 0, 0, 0};
    put16(note, uint16_t(entries.size()));
    // Where the long values begin within the note: 10 + 12 * 13 + 4 = 170 with the 13 basic
    // entries, 182 with the user profile added.
    uint32_t valuePos = uint32_t(10 + 12 * entries.size() + 4);
    std::vector<uint8_t> values;
    for (const auto& e : entries) {
        put16(note, e.tag);
        put16(note, e.type);
        put32(note, e.count);
        if (e.value.size() <= 4) {
            std::vector<uint8_t> field = e.value;
            // Short values are padded on the right, so a little-endian SHORT keeps its two bytes
            // at the front of the field.
            field.resize(4, 0);
            note.insert(note.end(), field.begin(), field.end());
        } else {
            // Camera DNG: offsets count from the MakerNote's first byte.
            put32(note, valuePos + uint32_t(values.size()));
            values.insert(values.end(), e.value.begin(), e.value.end());
        }
    }
    put32(note, 0);
    // Nothing may be put between the link and these bytes, since the offsets above assume they
    // start at valuePos.
    note.insert(note.end(), values.begin(), values.end());
    return note;
}

CameraDng makeCameraDng(const CameraDngValues& v) {
    CameraDng dng;
    dng.preview.resize(kCameraPreviewBytes);
    for (size_t i = 0; i < dng.preview.size(); ++i) dng.preview[i] = defaultPreviewByte(i);
    dng.raw.resize(size_t(kCameraDngWidth) * kCameraDngHeight);
    for (int row = 0; row < kCameraDngHeight; ++row)
        for (int col = 0; col < kCameraDngWidth; ++col)
            dng.raw[size_t(row) * size_t(kCameraDngWidth) + size_t(col)] = v.rawCode(row, col);
    // Strip sizes are kept beside the entries because cameraDngBytes derives the strip offsets
    // from them.
    dng.previewStripBytes = stripSizes(240, kPreviewRowsPerStrip, 320 * 3);
    dng.rawStripBytes = stripSizes(kCameraDngHeight, kRawRowsPerStrip, kCameraDngWidth);
    const auto previewStrips = uint32_t(dng.previewStripBytes.size());
    const auto rawStrips = uint32_t(dng.rawStripBytes.size());

    // Entries are appended in ascending tag order by hand. A new one must go in its sorted place,
    // or setEntry would insert at the wrong position.
    auto& d0 = dng.ifd0;
    d0.push_back(longEntry(254, {1}));  // NewSubFileType: reduced-resolution image
    d0.push_back(longEntry(256, {320}));
    d0.push_back(longEntry(257, {240}));
    d0.push_back(shortEntry(258, {8, 8, 8}));
    d0.push_back(shortEntry(259, {1}));
    d0.push_back(shortEntry(262, {2}));  // RGB
    d0.push_back(dngAsciiEntry(271, v.make));
    d0.push_back(dngAsciiEntry(272, v.model));
    // Zeros hold the place of the strip offsets. Their number matters already, since it fixes the
    // size of the directory.
    d0.push_back(longEntry(273, std::vector<uint32_t>(previewStrips, 0)));
    d0.push_back(shortEntry(274, {1}));
    d0.push_back(shortEntry(277, {3}));
    d0.push_back(longEntry(278, {kPreviewRowsPerStrip}));
    d0.push_back(longEntry(279, dng.previewStripBytes));
    d0.push_back(shortEntry(284, {1}));
    d0.push_back(dngAsciiEntry(305, "1.107"));
    d0.push_back(dngAsciiEntry(306, "2007:05:12 14:03:21"));
    if (v.hostComputer) d0.push_back(dngAsciiEntry(316, *v.hostComputer));
    d0.push_back(longEntry(330, {0}));
    d0.push_back(longEntry(34665, {0}));
    d0.push_back(byteEntry(37398, {1, 0, 0, 0}));  // TIFF/EP standard 1.0
    d0.push_back(byteEntry(50706, {1, 0, 0, 0}));  // DNGVersion 1.0.0.0
    d0.push_back(dngAsciiEntry(50708, "M8 Digital Camera"));
    d0.push_back(srationalEntry(50721, kColorMatrix1));
    d0.push_back(srationalEntry(50722, kColorMatrix2));
    // The neutral is the reciprocal of the MakerNote's levels: 1000 / 1842 = 0.543 and 1000 / 1506
    // = 0.664. Change both together to keep the two white balances in step.
    d0.push_back(rationalEntry(50728, {{543, 1000}, {1000, 1000}, {664, 1000}}));
    d0.push_back(dngAsciiEntry(50735, std::to_string(v.serialNumber)));
    d0.push_back(shortEntry(50778, {17}));  // standard light A
    d0.push_back(shortEntry(50779, {21}));  // D65

    std::vector<uint16_t> table(256);
    // A square-law table that expands 8-bit codes: code 128 gives 4096 and code 255 gives 16256,
    // just under the white level of 16383 set below.
    for (uint32_t i = 0; i < 256; ++i) table[i] = uint16_t(i * i / 4);
    auto& s = dng.subIfd;
    s.push_back(longEntry(254, {0}));
    s.push_back(longEntry(256, {uint32_t(kCameraDngWidth)}));
    s.push_back(longEntry(257, {uint32_t(kCameraDngHeight)}));
    s.push_back(shortEntry(258, {8}));
    s.push_back(shortEntry(259, {1}));
    s.push_back(shortEntry(262, {32803}));  // CFA
    s.push_back(longEntry(273, std::vector<uint32_t>(rawStrips, 0)));
    s.push_back(shortEntry(277, {1}));
    s.push_back(longEntry(278, {kRawRowsPerStrip}));
    s.push_back(longEntry(279, dng.rawStripBytes));
    s.push_back(shortEntry(284, {1}));
    s.push_back(shortEntry(33421, {2, 2}));
    // Red, green, green, blue: the 2 x 2 colour-filter cell, row by row.
    s.push_back(byteEntry(33422, {0, 1, 1, 2}));
    s.push_back(shortEntry(50712, table));
    s.push_back(longEntry(50717, {16383}));
    s.push_back(shortEntry(50719, {2, 2}));
    s.push_back(shortEntry(50720, {3916, 2634}));
    s.push_back(longEntry(50733, {500}));

    auto& e = dng.exif;
    e.push_back(rationalEntry(33434, {v.exposureTime}));
    e.push_back(rationalEntry(33437, {v.fNumber}));
    e.push_back(shortEntry(34850, {3}));  // aperture priority
    e.push_back(shortEntry(34855, {v.iso}));
    e.push_back(byteEntry(36864, {'0', '2', '2', '0'}, 7));
    e.push_back(dngAsciiEntry(36867, "2007:05:12 14:03:21"));
    // log2(250) = 7.965784, the APEX form of 1/250 s. It is fixed and does not follow
    // v.exposureTime.
    e.push_back(srationalEntry(37377, {{7965784, 1000000}}));
    e.push_back(srationalEntry(37380, {v.exposureBias}));
    e.push_back(rationalEntry(37381, {{2000, 1000}}));
    e.push_back(shortEntry(37383, {2}));
    e.push_back(shortEntry(37384, {0}));
    e.push_back(shortEntry(37385, {0}));
    // The note can be stored at any file position, because its offsets count from its own first
    // byte.
    e.push_back(byteEntry(37500, makeLeicaMakerNote(v), 7));
    e.push_back(byteEntry(41728, {3}, 7));
    e.push_back(byteEntry(41729, {1}, 7));
    e.push_back(shortEntry(41987, {0}));
    e.push_back(shortEntry(41989, {v.focalLengthIn35mm}));
    e.push_back(shortEntry(41990, {0}));
    return dng;
}

// A fileSize of 0 gives the smallest file; a larger one leaves a zero gap between the metadata and
// the images. Returns an empty vector when the contents do not fit or 32-bit offsets would not
// reach.
std::vector<uint8_t> cameraDngBytes(const CameraDng& dng, uint64_t fileSize) {
    const uint64_t images = uint64_t(dng.preview.size()) + dng.raw.size();
    // Measured with the placeholders still in place, which works because filling them does not
    // change their length.
    const uint32_t subAt = kIFD0Offset + uint32_t(directorySize(dng.ifd0));
    const uint32_t exifAt = subAt + uint32_t(directorySize(dng.subIfd));
    const uint64_t metadataEnd = exifAt + directorySize(dng.exif);
    const uint64_t size = fileSize != 0 ? fileSize : metadataEnd + images;
    // The first test keeps size - images from wrapping around in the second.
    if (images > size || metadataEnd > size - images || size > std::numeric_limits<uint32_t>::max()) return {};
    // The images are aligned to the end of the file, so extra bytes of fileSize land before them.
    const auto previewAt = uint32_t(size - images);
    const auto rawAt = previewAt + uint32_t(dng.preview.size());

    // The pointers go into copies, so dng can be changed and laid out again at another size.
    DngDirectory ifd0 = dng.ifd0;
    DngDirectory subIfd = dng.subIfd;
    fillValue(ifd0, 330, {subAt});
    fillValue(ifd0, 34665, {exifAt});
    fillValue(ifd0, 273, stripOffsets(previewAt, dng.previewStripBytes));
    fillValue(subIfd, 273, stripOffsets(rawAt, dng.rawStripBytes));

    // The zero fill also supplies the pad bytes, the unused ends of short values and the gap.
    std::vector<uint8_t> out(size, 0);
    const uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::copy(header, header + 8, out.begin());
    writeDirectory(out, ifd0, kIFD0Offset);
    writeDirectory(out, subIfd, subAt);
    writeDirectory(out, dng.exif, exifAt);
    std::copy(dng.preview.begin(), dng.preview.end(), out.begin() + previewAt);
    std::copy(dng.raw.begin(), dng.raw.end(), out.begin() + rawAt);
    return out;
}

bool writeCameraDng(const std::filesystem::path& path, const CameraDng& dng) {
    const auto bytes = cameraDngBytes(dng);
    // An empty result means the layout failed, and then no file is touched.
    return !bytes.empty() && io::writeFileAtomically(path.u8string(), bytes.data(), bytes.size());
}

bool writeCameraDng(const std::filesystem::path& path, const CameraDngValues& values) {
    return writeCameraDng(path, makeCameraDng(values));
}

}  // namespace fixtures
