/*
 * Decodes one lossless JPEG stream into 16-bit samples. readLosslessJpeg walks the marker
 * segments, gathering the frame, the Huffman tables and the restart interval, until a scan header
 * comes; it then checks the scan against them and hands the coded data to decodeScan. That draws
 * each difference through a BitReader, adds it to a prediction from samples already decoded, and
 * stores the result. Frame and tables must therefore come before the scan. A failure on the way
 * gives nothing, not a partial image.
 */
#include "dng/LosslessJpegReader.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kSof3 = 0xC3, kDht = 0xC4, kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDri = 0xDD;

// A Huffman table as T.81 annex C builds it: for each code length the
// largest code, and where its symbols begin.
struct HuffmanTable {
    // Stays false until a whole table has been read; a scan that names such a table is refused.
    bool defined = false;
    std::array<int32_t, 18> maxCode{};
    // Added to a code of this length, gives the index of its symbol; it can be negative.
    std::array<int32_t, 17> valueOffset{};
    std::array<uint8_t, 256> symbols{};
};

// Reads the 16 counts and then the symbols from at, and sets next to the byte after them, since
// one DHT segment can hold several tables. Codes of one length are consecutive, and the first code
// of the next length is the following one doubled. With no codes of length 1, two of length 2 and
// one of length 3, the codes are 00, 01 and 100; for length 3 the offset is 2 - 4 = -2, so code 4
// finds symbol 2.
bool buildTable(const io::ByteReader& in, uint64_t at, uint64_t end, HuffmanTable& table, uint64_t& next) {
    std::array<uint8_t, 17> counts{};
    size_t total = 0;
    for (size_t length = 1; length <= 16; ++length) {
        const auto count = in.u8(at + length - 1);
        if (!count) return false;
        counts[length] = *count;
        total += *count;
    }
    if (total > 256 || at + 16 + total > end) return false;
    for (size_t k = 0; k < total; ++k) table.symbols[k] = in.u8(at + 16 + k).value_or(0);
    int32_t code = 0;
    int32_t index = 0;
    for (size_t length = 1; length <= 16; ++length) {
        table.valueOffset[length] = index - code;
        code += counts[length];
        index += counts[length];
        // With -1 no code of this length matches, as codes are not negative, and difference() goes
        // on to a longer one.
        table.maxCode[length] = counts[length] != 0 ? code - 1 : -1;
        if (code > (int32_t(1) << length)) return false;  // more codes than the length has room for
        code <<= 1;
    }
    table.maxCode[17] = 0x7FFFFFFF;
    table.defined = true;
    next = at + 16 + total;
    return true;
}

// The entropy-coded data's bits, stuffed zero bytes removed; past a marker
// or the end every bit is 1, so a stream cut short decodes to no valid code.
class BitReader {
public:
    BitReader(const io::ByteReader& in, uint64_t at) : in_(in), pos_(at) {}

    int bit() {
        if (count_ == 0) fill();
        --count_;
        return int(bits_ >> count_) & 1;
    }
    int32_t bits(int n) {
        int32_t value = 0;
        for (int k = 0; k < n; ++k) value = value << 1 | bit();
        return value;
    }
    // At a restart marker: the bits left of the last byte are dropped and
    // the marker (RSTn) is passed.
    bool restart() {
        // fill() does not step over a marker, so pos_ stands on it once the last data byte before
        // it has been loaded. Any of RST0 to RST7 is taken, whatever its turn. overrun_ stays set,
        // so bits read past the data before the marker still fail the image.
        count_ = 0;
        const auto first = in_.u8(pos_), second = in_.u8(pos_ + 1);
        if (!first || !second || *first != 0xFF || (*second & 0xF8) != 0xD0) return false;
        pos_ += 2;
        atMarker_ = false;
        return true;
    }
    [[nodiscard]] bool ranPastTheData() const { return overrun_; }

private:
    void fill() {
        count_ = 8;
        if (atMarker_) {
            bits_ = 0xFF;
            overrun_ = true;
            return;
        }
        const auto byte = in_.u8(pos_);
        if (!byte) {
            atMarker_ = true;
            bits_ = 0xFF;
            overrun_ = true;
            return;
        }
        // In the coded data FF 00 stands for one data byte FF; FF before anything else is taken as
        // a marker, and pos_ stays on it.
        if (*byte == 0xFF) {
            const auto after = in_.u8(pos_ + 1);
            if (!after || *after != 0x00) {
                atMarker_ = true;
                bits_ = 0xFF;
                overrun_ = true;
                return;
            }
            pos_ += 2;
        } else {
            pos_ += 1;
        }
        bits_ = *byte;
    }

    const io::ByteReader& in_;
    uint64_t pos_;
    uint32_t bits_ = 0;
    int count_ = 0;
    bool atMarker_ = false;
    bool overrun_ = false;
};

// The next difference: its Huffman-coded size, then that many bits (16
// alone stands for 32768, with no bits after it).
std::optional<int32_t> difference(BitReader& bits, const HuffmanTable& table) {
    int32_t code = bits.bit();
    size_t length = 1;
    while (code > table.maxCode[length]) {
        if (++length > 16) return std::nullopt;
        code = code << 1 | bits.bit();
    }
    const int32_t index = code + table.valueOffset[length];
    if (index < 0 || index > 255) return std::nullopt;
    const int size = table.symbols[size_t(index)];
    if (size == 0) return 0;
    if (size == 16) return 32768;
    if (size > 16) return std::nullopt;
    const int32_t value = bits.bits(size);
    // The upper half of a size's values is positive, the lower half negative. For size 3, bits 101
    // are 5 and stay 5, while 010 are 2, less than 4, and become 2 - 8 + 1 = -5.
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

struct Frame {
    int precision = 0;
    uint32_t width = 0, height = 0;
    int components = 0;
    std::array<uint8_t, 4> ids{};
};

struct Scan {
    std::array<int, 4> table{};  // of each frame component, in frame order
    int predictor = 0;
    int pointTransform = 0;
};

// The prediction of T.81 table H.1 from the left (a), above (b) and
// above-left (c) samples.
int32_t predicted(int predictor, int32_t a, int32_t b, int32_t c) {
    switch (predictor) {
        case 1: return a;
        case 2: return b;
        case 3: return c;
        case 4: return a + b - c;
        case 5: return a + ((b - c) >> 1);
        case 6: return b + ((a - c) >> 1);
        default: return (a + b) >> 1;
    }
}

// Fills out.samples, which must already have room for width * height * components. Predictions use
// values written earlier in the same pass, so lines, columns and components have to be decoded in
// this order.
bool decodeScan(BitReader& bits, const Frame& frame, const Scan& scan, const std::array<HuffmanTable, 4>& tables,
                uint32_t restartInterval, LosslessJpegImage& out) {
    const auto nc = size_t(frame.components);
    const size_t line = size_t(frame.width) * nc;
    const uint32_t mask = (uint32_t(1) << frame.precision) - 1;
    // The middle of the range: 8192 for 14 bits without a point transform. The caller has checked
    // that the transform is smaller than the precision, which keeps the shift from going negative.
    const int32_t initial = int32_t(1) << (frame.precision - scan.pointTransform - 1);
    uint32_t untilRestart = restartInterval;
    bool firstLine = true;  // of the image, or the first after a restart
    for (uint32_t y = 0; y < frame.height; ++y) {
        uint16_t* row = out.samples.data() + size_t(y) * line;
        const uint16_t* above = y > 0 ? row - line : nullptr;
        for (uint32_t x = 0; x < frame.width; ++x) {
            if (restartInterval != 0) {
                if (untilRestart == 0) {
                    // The marker is looked for only before the pixel that opens the next interval,
                    // so none is needed after the last pixel.
                    if (!bits.restart()) return false;
                    untilRestart = restartInterval;
                    firstLine = true;
                }
                --untilRestart;
            }
            for (size_t c = 0; c < nc; ++c) {
                const auto diff = difference(bits, tables[size_t(scan.table[c])]);
                if (!diff) return false;
                // above is null for y = 0, but firstLine is true throughout that line, so the
                // branches that read it are not reached.
                int32_t prediction;
                if (firstLine && x == 0)
                    prediction = initial;
                else if (firstLine)
                    prediction = row[(x - 1) * nc + c] >> scan.pointTransform;
                else if (x == 0)
                    prediction = above[c] >> scan.pointTransform;
                else
                    prediction = predicted(scan.predictor, row[(x - 1) * nc + c] >> scan.pointTransform,
                                           above[x * nc + c] >> scan.pointTransform,
                                           above[(x - 1) * nc + c] >> scan.pointTransform);
                // Sums wrap within the precision: at 14 bits, 2 + -5 = -3 is stored as 16381.
                // Samples are kept shifted back up by the point transform, hence the shifts down
                // when they serve as predictions.
                const uint32_t value = (uint32_t(prediction + *diff) & (mask >> scan.pointTransform))
                                       << scan.pointTransform;
                row[x * nc + c] = static_cast<uint16_t>(value);
            }
            // The first line after a restart predicts from the left only
            // until it ends.
        }
        if (restartInterval == 0 || untilRestart != restartInterval) firstLine = false;
        if (bits.ranPastTheData()) return false;  // the rest cannot be whole either
    }
    return !bits.ranPastTheData();
}

}  // namespace

std::optional<LosslessJpegImage> readLosslessJpeg(const io::ByteReader& in) {
    if (in.u8(0) != uint8_t(0xFF) || in.u8(1) != kSoi) return std::nullopt;
    Frame frame;
    std::array<HuffmanTable, 4> tables;
    uint32_t restartInterval = 0;
    uint64_t pos = 2;
    for (;;) {
        const auto ff = in.u8(pos), marker = in.u8(pos + 1);
        if (!ff || !marker || *ff != 0xFF) return std::nullopt;
        if (*marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (*marker == kEoi) return std::nullopt;  // no scan
        // The length counts its own two bytes but not the marker, so 2 is the least and the
        // segment ends at pos + 2 + length.
        const auto length = in.withOrder(io::ByteOrder::Big).u16(pos + 2);
        if (!length || *length < 2 || !in.has(pos + 2, *length)) return std::nullopt;
        const io::ByteReader be = in.withOrder(io::ByteOrder::Big);
        const uint64_t body = pos + 4, end = pos + 2 + *length;
        if (*marker == kSof3) {
            frame.precision = in.u8(body).value_or(0);
            frame.height = be.u16(body + 1).value_or(0);
            frame.width = be.u16(body + 3).value_or(0);
            frame.components = in.u8(body + 5).value_or(0);
            if (frame.precision < 2 || frame.precision > 16 || frame.components < 1 || frame.components > 4 ||
                frame.width == 0 || frame.height == 0 || end < body + 6 + 3 * uint64_t(frame.components))
                return std::nullopt;
            for (size_t c = 0; c < size_t(frame.components); ++c) frame.ids[c] = in.u8(body + 6 + 3 * c).value_or(0);
        } else if (*marker == kDht) {
            for (uint64_t at = body; at < end;) {
                const uint8_t classAndId = in.u8(at).value_or(0xFF);
                if ((classAndId >> 4) != 0 || (classAndId & 15) > 3) return std::nullopt;
                if (!buildTable(in, at + 1, end, tables[classAndId & 15], at)) return std::nullopt;
            }
        } else if (*marker == kDri) {
            restartInterval = be.u16(body).value_or(0);
        } else if (*marker == kSos) {
            // The count is 0 until an SOF3 segment has been accepted.
            if (frame.components == 0) return std::nullopt;
            const size_t count = in.u8(body).value_or(0);
            if (count != size_t(frame.components) || end < body + 1 + 2 * uint64_t(count) + 3) return std::nullopt;
            Scan scan;
            // The scan must name the components in the frame's order, since decodeScan takes them
            // interleaved so. A missing table byte reads as 0xFF, which gives table 15 and is
            // refused.
            for (size_t c = 0; c < count; ++c) {
                if (in.u8(body + 1 + 2 * c) != frame.ids[c]) return std::nullopt;
                const int table = in.u8(body + 2 + 2 * c).value_or(0xFF) >> 4;
                if (table > 3 || !tables[size_t(table)].defined) return std::nullopt;
                scan.table[c] = table;
            }
            scan.predictor = in.u8(body + 1 + 2 * count).value_or(0);
            scan.pointTransform = in.u8(body + 3 + 2 * count).value_or(0xFF) & 15;
            if (scan.predictor < 1 || scan.predictor > 7 || scan.pointTransform >= frame.precision)
                return std::nullopt;
            const uint64_t samples = uint64_t(frame.width) * frame.height * uint64_t(frame.components);
            // Every sample takes at least one bit of the coded data: a
            // header that asks for more than the bytes after it can hold is
            // refused before its buffer is made and its samples decoded.
            const uint64_t codedBits = 8 * (in.size() - std::min<uint64_t>(in.size(), end));
            if (samples > kMaxLosslessSamples || samples > codedBits) return std::nullopt;
            LosslessJpegImage image;
            image.width = frame.width * uint32_t(frame.components);
            image.height = frame.height;
            image.samples.assign(size_t(samples), 0);
            BitReader bits(in, end);
            if (!decodeScan(bits, frame, scan, tables, restartInterval, image)) return std::nullopt;
            return image;
        } else if ((*marker & 0xF0) == 0xC0 && *marker != kDht) {
            return std::nullopt;  // a frame of another process
        }
        // Segments not handled above are passed over by their length.
        pos = end;
    }
}
