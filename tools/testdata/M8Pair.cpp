/*
 * Produces the files of a synthetic camera shot: a raw file with the scene, a JPEG with EXIF and
 * MakerNote, and optionally a dark frame. Metadata passes through stages that can each be altered:
 * exifLayout turns values into entries, makeExifPayload serialises them into a TIFF block, and
 * makeJpegWithPayload wraps that block in a JPEG. Entry values are encoded when the entry is made,
 * so their byte order must match that of the directory they go into. writePair runs the whole
 * chain and writes each file through the atomic writer.
 */
#include "testdata/M8Pair.h"

#include <algorithm>
#include <cmath>

#include "io/FileIO.h"

namespace fixtures {

namespace {

using io::ByteOrder;

// ------------------------------------------------------------ byte output

void put16(std::vector<uint8_t>& out, uint16_t v, ByteOrder order) {
    if (order == ByteOrder::Little) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    } else {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
}

// Splits the value into halves and lets put16 order the bytes within each: 0x11223344 becomes 11
// 22 33 44 in big-endian order and 44 33 22 11 in little-endian order.
void put32(std::vector<uint8_t>& out, uint32_t v, ByteOrder order) {
    if (order == ByteOrder::Little) {
        put16(out, uint16_t(v), order);
        put16(out, uint16_t(v >> 16), order);
    } else {
        put16(out, uint16_t(v >> 16), order);
        put16(out, uint16_t(v), order);
    }
}

// Patches four bytes that already exist; out must reach at + 4. It serves offsets that become
// known only after their field was reserved.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v, ByteOrder order) {
    std::vector<uint8_t> b;
    put32(b, v, order);
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Writes one directory (count, entries, zero next link) at the end of out,
// then its out-of-line values. An out-of-line value at position p of out
// gets the offset p - originShift in its value field.
void appendDirectory(std::vector<uint8_t>& out, const std::vector<Entry>& entries, ByteOrder order,
                     size_t originShift) {
    put16(out, uint16_t(entries.size()), order);
    const size_t firstEntry = out.size();
    // Reserves all entries and the zero link at once, so that values appended in the loop land
    // behind them. Two entries take 2 * 12 + 4 = 28 bytes.
    out.resize(out.size() + 12 * entries.size() + 4, 0);
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        std::vector<uint8_t> head;
        put16(head, e.tag, order);
        put16(head, e.type, order);
        put32(head, e.count, order);
        // An index rather than an iterator, since out may reallocate when values are appended.
        const size_t at = firstEntry + 12 * k;
        std::copy(head.begin(), head.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        // A forced field replaces the value altogether: its bytes are not written, neither inline
        // nor out of line.
        if (e.valueField) {
            set32(out, at + 8, *e.valueField, order);
        } else if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 8));
        } else {
            // The test uses the position in out, not the stored offset. Both agree because the
            // shifts used here, 6 and 8, are even.
            if (out.size() % 2) out.push_back(0);  // values start on a word boundary
            set32(out, at + 8, uint32_t(out.size() - originShift), order);
            append(out, e.value);
        }
    }
    // Ends on an even position, so a directory appended next starts on a word boundary too.
    if (out.size() % 2) out.push_back(0);
}

Entry makeEntry(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> value) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.value = std::move(value);
    return e;
}

// ------------------------------------------------------------ the picture

// A bit writer for entropy-coded JPEG data (with FF 00 stuffing).
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Sends the lowest length bits of bits, highest first. A length of 0 writes nothing.
    void put(uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            acc_ = uint8_t((unsigned(acc_) << 1) | ((bits >> unsigned(i)) & 1u));
            if (++used_ == 8) flushByte();
        }
    }
    // Must be called after the last put, or up to seven pending bits would be lost. On a byte
    // boundary it adds nothing.
    void finish() {
        while (used_ != 0) put(1, 1);  // pad the last byte with one-bits
    }

private:
    void flushByte() {
        out_.push_back(acc_);
        // A zero after FF tells the decoder that the byte is data and not the start of a marker.
        if (acc_ == 0xFF) out_.push_back(0x00);
        acc_ = 0;
        used_ = 0;
    }
    // Held by reference, so the vector must outlive the writer, and nothing else should append to
    // it before finish.
    std::vector<uint8_t>& out_;
    uint8_t acc_ = 0;
    int used_ = 0;
};

// The standard luminance DC table (categories 0 to 11) and an AC table with
// the end-of-block symbol only: every block is flat, its level set by DC.
constexpr uint8_t kDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// One code of length 1, which canonical numbering makes the single bit 0.
constexpr uint8_t kAcCounts[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The code is right-aligned in its integer; length tells how many low bits count, leading zeros
// included.
struct HuffCode {
    uint32_t code;
    int length;
};

// Canonical codes of the DC table, by category.
std::vector<HuffCode> dcCodes() {
    // Codes of one length count upwards, and each step to the next length doubles the counter. The
    // table gives category 0 the code 00, categories 1 to 5 the codes 010 to 110, and category 6
    // the code 1110.
    std::vector<HuffCode> codes;
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int k = 0; k < kDcCounts[len - 1]; ++k) codes.push_back({code++, len});
        code <<= 1;
    }
    return codes;
}

// The length field is big-endian in any JPEG and counts itself but not the marker: a 65-byte body
// is declared as 67.
void putSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
    out.push_back(0xFF);
    out.push_back(marker);
    put16(out, uint16_t(body.size() + 2), ByteOrder::Big);
    append(out, body);
}

// Appends a greyscale baseline picture from the quantisation table to the end of the scan. The
// caller writes the start marker before it and the end marker after it.
void appendPicture(std::vector<uint8_t>& out, int width, int height) {
    std::vector<uint8_t> dqt{0x00};
    // With a quantiser of 8, one DC step changes a flat block by exactly one grey level: level -90
    // decodes to 128 - 90 = 38.
    dqt.resize(65, 8);
    putSegment(out, 0xDB, dqt);

    std::vector<uint8_t> sof{8};
    put16(sof, uint16_t(height), ByteOrder::Big);
    put16(sof, uint16_t(width), ByteOrder::Big);
    // One component with id 1, no subsampling and quantisation table 0.
    append(sof, {1, 1, 0x11, 0});
    putSegment(out, 0xC0, sof);

    std::vector<uint8_t> dht{0x00};
    dht.insert(dht.end(), std::begin(kDcCounts), std::end(kDcCounts));
    // The symbols of the DC table are the categories themselves, 12 in all, which must equal the
    // sum of kDcCounts.
    for (uint8_t v = 0; v < 12; ++v) dht.push_back(v);
    dht.push_back(0x10);
    dht.insert(dht.end(), std::begin(kAcCounts), std::end(kAcCounts));
    dht.push_back(0x00);
    putSegment(out, 0xC4, dht);

    putSegment(out, 0xDA, {1, 1, 0x00, 0, 63, 0});

    const auto codes = dcCodes();
    BitWriter bits(out);
    // At least one block each way, which also keeps the divisions below from dividing by zero for
    // sizes under 8.
    const int bw = std::max(1, width / 8), bh = std::max(1, height / 8);
    int previous = 0;
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            // A soft diagonal gradient with a brighter square in the middle.
            int level = -90 + (150 * bx) / bw + (40 * by) / bh;
            if (bx * 3 >= bw && bx * 3 < 2 * bw && by * 3 >= bh && by * 3 < 2 * bh) level += 30;
            // JPEG stores the difference from the previous block's DC, starting from 0, in scan
            // order.
            const int diff = level - previous;
            previous = level;
            const int magnitude = diff < 0 ? -diff : diff;
            int category = 0;
            while ((magnitude >> category) != 0) ++category;
            // The category is the bit length of the magnitude. The first block has diff -90, so
            // category 7 and the code 11110.
            bits.put(codes[size_t(category)].code, codes[size_t(category)].length);
            // Negative differences are sent as the low bits of diff - 1: for -90 that is -91 & 127
            // = 37, or 0100101. Category 0 has no extra bits.
            if (category) bits.put(uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << category) - 1), category);
            bits.put(0, 1);  // end of block
        }
    }
    bits.finish();
}

// Writes bytes as the whole file, atomically.
bool writeWhole(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    return io::writeFileAtomically(file.u8string(), bytes.data(), bytes.size());
}

}  // namespace

// ---------------------------------------------------------------- RAW files

uint16_t sceneSample(int row, int col) {
    const double x = col / double(kRawWidth), y = row / double(kRawHeight);
    // Brightness grows from 900 at the left edge towards 7900 at the top right and 4750 at the
    // bottom right.
    double v = 900.0 + 7000.0 * x * (0.55 + 0.45 * (1.0 - y));
    // The colour-filter sites: R G / G B.
    const bool evenRow = (row % 2) == 0, evenCol = (col % 2) == 0;
    // Index of the site's colour: 0 red, 1 green, 2 blue. It selects both the disc gain and the
    // site gain.
    const int site = evenRow && evenCol ? 0 : (!evenRow && !evenCol ? 2 : 1);
    // Three discs: a red one, a dark grey one and a blue one (gains for R, G, B).
    const double discs[3][7] = {{0.25, 0.35, 0.12, 3000, 1.8, 0.8, 0.6},
                                {0.62, 0.55, 0.18, -2600, 1.0, 1.0, 1.0},
                                {0.82, 0.22, 0.08, 4000, 0.5, 0.9, 1.9}};
    for (const auto& d : discs) {
        const double dx = (x - d[0]) * 1.5, dy = y - d[1];
        // Each disc row holds centre x, centre y, radius, an offset and three gains. At the centre
        // of the grey disc v is about 4166, so it becomes 1566, and a red site there ends near
        // 1566 * 0.55 = 861.
        if (dx * dx + dy * dy < d[2] * d[2]) v = (v + d[3]) * d[4 + site];
    }
    // Bars of fine detail along the bottom.
    if (y > 0.8 && ((col / 24) % 2) == 0) v += 1800.0;
    // A grey surface gives the red and blue sites less than the green ones;
    // the MakerNote's default white-balance levels say the same.
    const double siteGain[3] = {0.55, 1.0, 0.7};
    // The clamp keeps samples within 14 bits, and the cast drops the fraction.
    return uint16_t(std::clamp(v * siteGain[site], 0.0, 16383.0));
}

bool writeRawFile(const std::filesystem::path& file, const RawSpec& setup) {
    // Without a fill function of its own, the file shows the standard scene.
    const ImageFill image = setup.image ? setup.image : ImageFill(sceneSample);
    io::AtomicFileWriter writer(file.u8string());
    if (!writer.open()) return false;

    // An odd fileBytes rounds up: 7 bytes need 4 samples, and the last write then drops the eighth
    // byte.
    const uint64_t samples = (setup.fileBytes + 1) / 2;  // the last one may be half written
    // Samples per block, so the buffer stays at 2 MiB however large the file is.
    constexpr uint64_t kBlock = 1u << 20;
    std::vector<uint8_t> buffer;
    buffer.reserve(2 * kBlock);
    for (uint64_t first = 0; first < samples; first += kBlock) {
        const uint64_t end = std::min(samples, first + kBlock);
        buffer.clear();
        for (uint64_t s = first; s < end; ++s) {
            // Padding fills whatever is not image: the samples before kRawSkip, the rest of each
            // stride beyond kRawWidth and everything after the last row.
            uint16_t v = setup.padding;
            // This function supplies samples by their position in the file, and it overrides image
            // and padding alike.
            if (setup.fileSamples) {
                v = setup.fileSamples(s);
            } else if (s >= uint64_t(kRawSkip)) {
                // Samples after the skip form rows of kRawStride, so quotient and remainder give
                // row and column.
                const uint64_t r = (s - kRawSkip) / kRawStride, c = (s - kRawSkip) % kRawStride;
                if (r < uint64_t(kRawHeight) && c < uint64_t(kRawWidth)) v = image(int(r), int(c));
            }
            buffer.push_back(uint8_t(v));
            buffer.push_back(uint8_t(v >> 8));
        }
        // All earlier blocks were full, so 2 * first bytes are already out.
        const uint64_t bytesLeft = setup.fileBytes - 2 * first;
        writer.write(buffer.data(), size_t(std::min<uint64_t>(buffer.size(), bytesLeft)));
    }
    // The result of commit decides whether the file counts as written.
    return writer.commit();
}

// Shorthand for a changed image or size; the other settings keep their defaults.
bool writeRawFile(const std::filesystem::path& file, const ImageFill& image, uint64_t fileBytes) {
    RawSpec setup;
    setup.image = image;
    setup.fileBytes = fileBytes;
    return writeRawFile(file, setup);
}

// ------------------------------------------------------- directory entries

Entry byteEntry(uint16_t tag, uint8_t v) { return makeEntry(tag, 1, 1, {v}); }

Entry asciiEntry(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    // Taken before the move: function arguments have no fixed evaluation order, so reading the
    // size inside the call could see an emptied vector.
    const auto count = uint32_t(bytes.size());
    return makeEntry(tag, 2, count, std::move(bytes));
}

Entry shortEntry(uint16_t tag, uint16_t v, ByteOrder order) {
    std::vector<uint8_t> b;
    put16(b, v, order);
    return makeEntry(tag, 3, 1, std::move(b));
}

Entry longEntry(uint16_t tag, uint32_t v, ByteOrder order) {
    std::vector<uint8_t> b;
    put32(b, v, order);
    return makeEntry(tag, 4, 1, std::move(b));
}

// The eight bytes do not fit the value field, so appendDirectory stores them out of line.
Entry rationalEntry(uint16_t tag, uint32_t num, uint32_t den, ByteOrder order) {
    std::vector<uint8_t> b;
    put32(b, num, order);
    put32(b, den, order);
    return makeEntry(tag, 5, 1, std::move(b));
}

Entry srationalEntry(uint16_t tag, int32_t num, int32_t den, ByteOrder order) {
    // Signed and unsigned rationals have the same bit layout; only the declared type differs.
    Entry e = rationalEntry(tag, uint32_t(num), uint32_t(den), order);
    e.type = 10;
    return e;
}

Entry undefinedEntry(uint16_t tag, const std::vector<uint8_t>& bytes) {
    return makeEntry(tag, 7, uint32_t(bytes.size()), bytes);
}

// ------------------------------------------------------------ Leica MakerNote

std::vector<Entry> makerNoteEntries(const MakerNoteValues& v) {
    // The note stays little-endian even when the EXIF block around it is big-endian.
    constexpr auto le = ByteOrder::Little;
    // The camera declares the signed brightness values as unsigned RATIONALs.
    auto signedAsRational = [](uint16_t tag, SRational r) {
        // The bits are kept while the type says unsigned: a numerator of -1 is stored as
        // 0xFFFFFFFF, and a reader has to turn it back.
        return rationalEntry(tag, uint32_t(r.numerator), uint32_t(r.denominator), le);
    };
    std::vector<Entry> entries{
        longEntry(0x0300, 1, le),                 // quality: fine
        longEntry(0x0302, 0, le),                 // user profile
        longEntry(0x0303, v.serialNumber, le),
        longEntry(0x0304, 0, le),                 // white balance: auto
        longEntry(0x0310, v.lensByte, le),
        signedAsRational(0x0311, v.mn0311),
        signedAsRational(0x0312, v.mn0312),
        signedAsRational(0x0313, v.mn0313),
        longEntry(0x0320, uint32_t(int32_t(23)), le),   // camera temperature
        longEntry(0x0321, 5200, le),              // colour temperature
        rationalEntry(0x0322, v.mn0322.numerator, v.mn0322.denominator, le),
        rationalEntry(0x0323, v.mn0323.numerator, v.mn0323.denominator, le),
        rationalEntry(0x0324, v.mn0324.numerator, v.mn0324.denominator, le),
        asciiEntry(0x0330, "1.110 M8 2.014"),     // board and firmware versions
    };
    // Extra entries go at the end as they are, neither sorted in nor replacing an entry with the
    // same tag.
    entries.insert(entries.end(), v.extra.begin(), v.extra.end());
    return entries;
}

std::vector<uint8_t> makeMakerNote(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out{'L', 'E', 'I', 'C', 'A', 0, 0, 0};
    // Offsets count from the byte after the eight-byte signature. With the 14 basic entries the
    // first long value lies at byte 182 of the note and is recorded as 174.
    appendDirectory(out, entries, ByteOrder::Little, 8);
    return out;
}

// ------------------------------------------------------------------- EXIF

ExifLayout exifLayout(const ExifValues& v) {
    const ByteOrder o = v.order;
    ExifLayout layout;
    layout.order = o;
    // The pointer to the EXIF directory is not listed here, because makeExifPayload adds it once
    // the position is known.
    layout.ifd0 = {
        asciiEntry(0x010F, v.make),
        asciiEntry(0x0110, v.model),
        shortEntry(0x0112, v.orientation, o),
        rationalEntry(0x011A, 300, 1, o),
        rationalEntry(0x011B, 300, 1, o),
        shortEntry(0x0128, 2, o),
        asciiEntry(0x0131, v.software),
        asciiEntry(0x0132, v.dateTimeOriginal),
        shortEntry(0x0213, 2, o),
    };
    std::vector<Entry>& x = layout.exif;
    x.push_back(rationalEntry(0x829A, v.exposureTime.numerator, v.exposureTime.denominator, o));
    x.push_back(rationalEntry(0x829D, v.fNumber.numerator, v.fNumber.denominator, o));
    x.push_back(shortEntry(0x8822, v.exposureProgram, o));
    x.push_back(shortEntry(0x8827, v.isoSpeedRatings, o));
    x.push_back(undefinedEntry(0x9000, v.exifVersion));
    x.push_back(asciiEntry(0x9003, v.dateTimeOriginal));
    x.push_back(asciiEntry(0x9004, v.dateTimeDigitized));
    x.push_back(undefinedEntry(0x9101, {1, 2, 3, 0}));  // components Y Cb Cr
    // The camera writes the two signed APEX values with the unsigned type.
    x.push_back(rationalEntry(0x9201, uint32_t(v.shutterSpeedValue.numerator),
                              uint32_t(v.shutterSpeedValue.denominator), o));
    x.push_back(rationalEntry(0x9204, uint32_t(v.exposureBiasValue.numerator),
                              uint32_t(v.exposureBiasValue.denominator), o));
    x.push_back(rationalEntry(0x9205, v.maxApertureValue.numerator, v.maxApertureValue.denominator, o));
    x.push_back(shortEntry(0x9207, v.meteringMode, o));
    x.push_back(shortEntry(0x9208, v.lightSource, o));
    x.push_back(shortEntry(0x9209, v.flash, o));
    x.push_back(rationalEntry(0x920A, v.focalLength.numerator, v.focalLength.denominator, o));
    // The note is embedded as plain bytes. Its offsets are relative to itself, so its place in the
    // EXIF block does not matter.
    if (v.makerNote.present) x.push_back(undefinedEntry(0x927C, makeMakerNote(makerNoteEntries(v.makerNote))));
    x.push_back(undefinedEntry(0xA000, {'0', '1', '0', '0'}));  // Flashpix version
    x.push_back(shortEntry(0xA001, 1, o));                      // colour space sRGB
    x.push_back(longEntry(0xA002, kJpegWidth, o));
    x.push_back(longEntry(0xA003, kJpegHeight, o));
    // The two tags are written either as one UNDEFINED byte or as a SHORT. The byte form keeps
    // just the low eight bits of the value.
    if (v.standardTypes) {
        x.push_back(undefinedEntry(0xA300, {uint8_t(v.fileSource)}));
        x.push_back(undefinedEntry(0xA301, {uint8_t(v.sceneType)}));
    } else {
        x.push_back(shortEntry(0xA300, v.fileSource, o));
        x.push_back(shortEntry(0xA301, v.sceneType, o));
    }
    x.push_back(shortEntry(0xA403, v.whiteBalance, o));
    x.push_back(rationalEntry(0xA404, v.digitalZoomRatio.numerator, v.digitalZoomRatio.denominator, o));
    x.push_back(shortEntry(0xA405, v.focalLengthIn35mmFilm, o));
    x.push_back(shortEntry(0xA406, v.sceneCaptureType, o));
    x.push_back(asciiEntry(0xA420, v.imageUniqueId));
    return layout;
}

std::vector<uint8_t> makeExifPayload(const ExifLayout& layout) {
    const ByteOrder o = layout.order;
    std::vector<uint8_t> out{'E', 'x', 'i', 'f', 0, 0};
    // TIFF offsets count from the byte order mark, which follows the six-byte Exif signature.
    constexpr size_t base = 6;
    if (o == ByteOrder::Little) append(out, {'I', 'I'});
    else append(out, {'M', 'M'});
    put16(out, 42, o);
    // The first directory follows the eight-byte TIFF header directly.
    put32(out, 8, o);

    std::vector<Entry> ifd0 = layout.ifd0;
    size_t pointerEntry = 0;
    if (layout.exifPointer) {
        pointerEntry = ifd0.size();
        // Zero for now. The tag is larger than those from exifLayout, so appending it keeps the
        // order ascending.
        ifd0.push_back(longEntry(0x8769, 0, o));
    }
    const size_t ifd0At = out.size();
    appendDirectory(out, ifd0, o, base);
    if (layout.exifPointer) {
        // Patches the pointer's value field before the EXIF directory is appended, while
        // out.size() is still its start. With nine entries ahead of the pointer the field lies at
        // 14 + 2 + 108 + 8 = 132.
        set32(out, ifd0At + 2 + 12 * pointerEntry + 8, uint32_t(out.size() - base), o);
        appendDirectory(out, layout.exif, o, base);
    }
    return out;
}

std::vector<uint8_t> makeJpegWithPayload(const std::vector<uint8_t>& payload, const JpegOptions& options) {
    std::vector<uint8_t> out{0xFF, 0xD8};
    // Each of these is a complete segment with marker and length, such as the one xmpSegment
    // returns.
    for (const auto& segment : options.segmentsBefore) append(out, segment);
    if (options.exifSegment) {
        out.push_back(0xFF);
        out.push_back(0xE1);
        // A given app1Length changes only the declared length; the payload is still written in
        // full. Otherwise 100 payload bytes are declared as 102.
        put16(out, options.app1Length ? *options.app1Length : uint16_t(payload.size() + 2), ByteOrder::Big);
        append(out, payload);
    }
    // Four bytes are the least that hold a start and an end marker, so the accesses below stay in
    // range. Anything shorter, including no picture, selects the generated grey one.
    if (options.picture.size() >= 4) {
        // The picture's own end marker stays only when the file is to have one.
        const auto first = options.picture.begin() + 2;
        const bool ownEnd = options.picture.end()[-2] == 0xFF && options.picture.end()[-1] == 0xD9;
        out.insert(out.end(), first, ownEnd ? options.picture.end() - 2 : options.picture.end());
    } else {
        appendPicture(out, options.width, options.height);
    }
    if (options.endMarker) append(out, {0xFF, 0xD9});
    return out;
}

std::vector<uint8_t> makeJpeg(const ExifLayout& layout, const JpegOptions& options) {
    return makeJpegWithPayload(makeExifPayload(layout), options);
}

std::vector<uint8_t> makeJpeg(const ExifValues& values, const JpegOptions& options) {
    return makeJpeg(exifLayout(values), options);
}

std::vector<uint8_t> xmpSegment() {
    const std::string ns = "http://ns.adobe.com/xap/1.0/";
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    std::vector<uint8_t> body(ns.begin(), ns.end());
    // The NUL ends the identifier that tells this APP1 segment from an EXIF one.
    body.push_back(0);
    body.insert(body.end(), packet.begin(), packet.end());
    std::vector<uint8_t> out;
    putSegment(out, 0xE1, body);
    return out;
}

// ------------------------------------------------------------------ pairs

bool writePair(const std::filesystem::path& folder, const std::string& name, const PairSpec& setup,
               PairFiles* written) {
    PairFiles files;
    // After a failure the later files are not attempted, while files already written stay in the
    // folder.
    bool ok = true;
    if (setup.writeJpg) {
        files.jpg = folder / (name + ".JPG");
        ok = ok && writeWhole(files.jpg, makeJpeg(setup.exif, setup.jpeg));
    }
    if (setup.writeRaw) {
        files.raw = folder / (name + ".RAW");
        ok = ok && writeRawFile(files.raw, setup.raw);
    }
    if (setup.bia) {
        files.bia = folder / (name + ".BIA");
        ok = ok && writeRawFile(files.bia, *setup.bia);
    }
    // Handed over even on failure, so a path here means the file was asked for, not that it
    // exists. An empty path means it was not asked for.
    if (written) *written = files;
    return ok;
}

}  // namespace fixtures
