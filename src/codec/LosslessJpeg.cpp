#include "codec/LosslessJpeg.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/UninitialisedBuffer.h"

namespace codec {
namespace {

// Lossless JPEG codes the difference categories SSSS 0 to 16 (T.81 table H.2).
constexpr size_t kCategories = 17;
using CategoryCounts = std::array<uint32_t, kCategories>;

// A canonical Huffman code: the DHT's BITS and HUFFVAL lists, and for each
// category its code and code length (0 for a category that does not occur).
struct HuffmanTable {
    std::array<uint8_t, 17> countOfLength{};  // index 1..16
    std::vector<uint8_t> symbols;             // in code order
    std::array<uint16_t, kCategories> code{};
    std::array<uint8_t, kCategories> length{};
};

// Code lengths from symbol frequencies by the procedure of T.81 Annex K.2
// (figures K.1 to K.4): a Huffman code in which one code point of all 1 bits
// is reserved, then lengths above 16 bits moved up the tree.
HuffmanTable buildOptimalTable(const CategoryCounts& counts) {
    constexpr size_t kSymbols = kCategories + 1;  // the last is the reserved point
    constexpr size_t kNone = kSymbols;            // no symbol: the end of a chain
    std::array<uint64_t, kSymbols> freq{};
    for (size_t s = 0; s < kCategories; ++s) freq[s] = counts[s];
    freq[kCategories] = 1;
    std::array<size_t, kSymbols> codeSize{};
    std::array<size_t, kSymbols> others;
    others.fill(kNone);

    for (;;) {
        // The two least frequent symbols still in the tree; of equal ones the
        // later, as in the standard's figure.
        size_t v1 = kNone, v2 = kNone;
        for (size_t s = 0; s < kSymbols; ++s)
            if (freq[s] && (v1 == kNone || freq[s] <= freq[v1])) v1 = s;
        for (size_t s = 0; s < kSymbols; ++s)
            if (freq[s] && s != v1 && (v2 == kNone || freq[s] <= freq[v2])) v2 = s;
        if (v2 == kNone) break;
        freq[v1] += freq[v2];
        freq[v2] = 0;
        for (size_t s = v1;; s = others[s]) {
            ++codeSize[s];
            if (others[s] == kNone) {
                others[s] = v2;
                break;
            }
        }
        for (size_t s = v2; s != kNone; s = others[s]) ++codeSize[s];
    }

    // Fewer than 18 symbols give codes of fewer than 18 bits. The counts
    // stay signed: moving codes up the tree takes 2 from one length before
    // it adds 1 to the next.
    std::array<int, kSymbols + 1> bits{};
    for (size_t s = 0; s < kSymbols; ++s)
        if (codeSize[s]) ++bits[codeSize[s]];
    for (size_t i = kSymbols; i > 16; --i) {
        while (bits[i] > 0) {
            size_t j = i - 2;
            while (bits[j] == 0) --j;
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    size_t longest = 16;
    while (bits[longest] == 0) --longest;
    bits[longest] -= 1;  // give back the reserved point

    HuffmanTable table;
    for (size_t len = 1; len <= 16; ++len) table.countOfLength[len] = uint8_t(bits[len]);
    for (size_t size = 1; size <= kSymbols; ++size)
        for (size_t s = 0; s < kCategories; ++s)
            if (codeSize[s] == size) table.symbols.push_back(uint8_t(s));

    // Canonical codes in symbol order (T.81 Annex C).
    uint32_t code = 0;
    size_t k = 0;
    for (size_t len = 1; len <= 16; ++len) {
        for (int n = 0; n < bits[len]; ++n, ++k) {
            const size_t s = table.symbols[k];
            table.code[s] = uint16_t(code++);
            table.length[s] = uint8_t(len);
        }
        code <<= 1;
    }
    return table;
}

// The category of a difference taken modulo 2^16: the bit length of its
// magnitude, where 0x8000 stands for -32768 (category 16). That is the
// exponent of the magnitude as a float, which a processor without a quick
// count of leading zeros finds sooner.
inline size_t categoryOf(uint16_t difference) {
    const int v = int16_t(difference);
    const float magnitude = float(v < 0 ? -v : v);
    uint32_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int exponent = int(bits >> 23) - 126;  // 1 for 1.0, and below 0 for 0
    return size_t(std::max(exponent, 0));
}

// A difference's code: its category's Huffman code followed by the
// difference's own bits (for a negative difference its low bits less one),
// in at most 32 bits, and their number. Category 16 (-32768) is the code
// alone: no further bits follow.
struct DifferenceCode {
    uint32_t bits = 0;
    unsigned length = 0;
};

DifferenceCode computedCode(uint16_t difference, const HuffmanTable& table) {
    const size_t s = categoryOf(difference);
    const unsigned extraBits = s < 16 ? unsigned(s) : 0;
    const int v = int16_t(difference);
    const uint32_t extra = uint32_t(v - (v < 0)) & ((1u << extraBits) - 1);
    return {uint32_t(table.code[s]) << extraBits | extra, table.length[s] + extraBits};
}

// The codes of the differences of magnitude below 2^kDirectBits (categories
// 0 to kDirectBits), which are nearly all of a picture's, looked up by the
// difference itself, at its value plus kLargestDirect: each entry the code's
// bits with its length in the upper half. Such a code is at most
// 16 + kDirectBits bits long, so that two of them always fit the bit
// buffer together.
constexpr unsigned kDirectBits = 9;
constexpr int kLargestDirect = (1 << kDirectBits) - 1;
constexpr size_t kDirectCount = 2 * kLargestDirect + 1;
using DirectCodes = std::array<uint64_t, kDirectCount>;

inline uint32_t directIndex(uint16_t difference) { return uint16_t(difference + kLargestDirect); }

// Calls visit(index) with the index of each difference of category s in the
// direct range (s at most kDirectBits); 0 is visited twice.
template <typename Visit>
void forEachDirectIndex(size_t s, Visit visit) {
    const int low = s == 0 ? 0 : 1 << (s - 1), high = (1 << s) - 1;
    for (int magnitude = low; magnitude <= high; ++magnitude) {
        visit(size_t(kLargestDirect + magnitude));
        visit(size_t(kLargestDirect - magnitude));
    }
}

// Only the categories that occur get their entries: no other difference is
// looked up.
void fillDirectCodes(const HuffmanTable& table, const CategoryCounts& counts, DirectCodes& direct) {
    for (size_t s = 0; s <= kDirectBits; ++s) {
        if (counts[s] == 0) continue;
        forEachDirectIndex(s, [&](size_t index) {
            const DifferenceCode code = computedCode(uint16_t(int(index) - kLargestDirect), table);
            direct[index] = code.bits | uint64_t(code.length) << 32;
        });
    }
}

inline DifferenceCode codeOf(uint16_t difference, const DirectCodes& direct, const HuffmanTable& table) {
    const uint32_t index = directIndex(difference);
    if (index < kDirectCount) return {uint32_t(direct[index]), unsigned(direct[index] >> 32)};
    return computedCode(difference, table);
}

// Writes bits most significant first and stuffs a 0x00 after every 0xFF
// byte of the coded data (T.81 F.1.2.3). Codes are appended to a 64-bit
// buffer and its whole bytes sent out together, without a test of how many
// bits are pending: the buffer's first eight bytes are stored at once and
// the output moves on by the number of whole ones, so the next store
// overwrites the rest. The caller provides room for the worst case and
// eight bytes more.
class BitSink {
public:
    explicit BitSink(uint8_t* out) : start_(out), out_(out) {}

    // Adds len bits to those pending, which must stay at most 64: 1 to 32
    // bits onto at most 32, or two codes of the direct range joined (at most
    // 52 bits) onto fewer than 8.
    void append(uint64_t value, unsigned len) {
        acc_ = acc_ << len | value;
        pending_ += len;
    }

    [[nodiscard]] unsigned pending() const { return pending_; }

    // Sends out the whole bytes pending, leaving fewer than 8 bits.
    void emitWholeBytes() {
        const uint64_t first = acc_ << (64 - pending_);  // pending_ is never 0 here
        const unsigned bytes = pending_ >> 3;
        pending_ &= 7;
        storeBigEndian(out_, first);
        // The bytes after the whole ones hold the partial byte, whose last
        // bit is 0, and zeros: none of them is 0xFF. So when no byte of
        // first is 0xFF, nothing needs stuffing.
        const uint64_t inverted = ~first;
        if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
            out_ += bytes;
            return;
        }
        for (unsigned i = 0; i < bytes; ++i) emitByte(uint8_t(first >> (56 - 8 * i)));
    }

    // Pads the last byte with 1 bits and returns the number of bytes written.
    size_t finish() {
        if (pending_ % 8) append((1u << (8 - pending_ % 8)) - 1, 8 - pending_ % 8);
        if (pending_ > 0) emitWholeBytes();
        return size_t(out_ - start_);
    }

private:
    static void storeBigEndian(uint8_t* out, uint64_t v) {
        for (int i = 0; i < 8; ++i) out[i] = uint8_t(v >> (56 - 8 * i));
    }
    void emitByte(uint8_t b) {
        *out_++ = b;
        if (b == 0xFF) *out_++ = 0x00;
    }

    uint8_t* start_;
    uint8_t* out_;
    uint64_t acc_ = 0;
    unsigned pending_ = 0;
};

void putU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putMarker(std::vector<uint8_t>& out, uint8_t marker) {
    out.push_back(0xFF);
    out.push_back(marker);
}

// SOI, one DHT shared by all components, SOF3 and SOS.
void putHeaders(std::vector<uint8_t>& out, const HuffmanTable& table, int precision, uint32_t frameWidth,
                uint32_t frameHeight, int components) {
    putMarker(out, 0xD8);

    putMarker(out, 0xC4);
    putU16(out, uint32_t(2 + 1 + 16 + table.symbols.size()));
    out.push_back(0x00);  // class 0 (the only one of lossless coding), table 0
    out.insert(out.end(), table.countOfLength.begin() + 1, table.countOfLength.end());
    out.insert(out.end(), table.symbols.begin(), table.symbols.end());

    putMarker(out, 0xC3);
    putU16(out, uint32_t(8 + 3 * components));
    out.push_back(uint8_t(precision));
    putU16(out, frameHeight);
    putU16(out, frameWidth);
    out.push_back(uint8_t(components));
    for (int c = 0; c < components; ++c) {
        out.push_back(uint8_t(c));  // component identifier
        out.push_back(0x11);        // no subsampling
        out.push_back(0x00);        // no quantisation table in lossless coding
    }

    putMarker(out, 0xDA);
    putU16(out, uint32_t(6 + 2 * components));
    out.push_back(uint8_t(components));
    for (int c = 0; c < components; ++c) {
        out.push_back(uint8_t(c));
        out.push_back(0x00);  // Huffman table 0
    }
    out.push_back(1);  // Ss: predictor 1
    out.push_back(0);  // Se
    out.push_back(0);  // Ah, Al: point transform 0
}

// Buffers one worker reuses from tile to tile, so that a run allocates them
// once per thread; the large ones are written before they are read, so
// they are not filled with zeros first.
struct TileScratch {
    SampleBuffer differences;
    std::vector<uint16_t> row;
    std::vector<uint16_t> above;
    ByteBuffer coded;
    // How often each difference of the direct range occurs, in four sets so
    // that runs of one value do not wait on the same counter.
    std::array<std::array<uint32_t, kDirectCount>, 4> valueCounts;
    DirectCodes direct;
    // For each row of the tile: whether all its differences lie in the
    // direct range, as a picture's rows nearly always do. Such a row is
    // counted and coded without a test of each difference.
    std::vector<uint8_t> rowIsDirect;
};

// The scratch buffers of one piece of tile work, taken from those that
// earlier pieces gave back and given back at its end: the run's threads keep
// them from image to image, so a folder makes them once, not once for each
// image. At most as many exist as pieces ever ran at once.
class KeptScratch {
public:
    KeptScratch() : kept_(take()) {}
    ~KeptScratch() {
        const std::lock_guard<std::mutex> lock(poolMutex());
        try {
            pool().push_back(std::move(kept_));
        } catch (const std::bad_alloc&) {
            // No room to keep it: it goes with this piece.
        }
    }
    KeptScratch(const KeptScratch&) = delete;
    KeptScratch& operator=(const KeptScratch&) = delete;

    [[nodiscard]] TileScratch& scratch() const { return *kept_; }

private:
    std::unique_ptr<TileScratch> kept_;

    static std::mutex& poolMutex() {
        static std::mutex mutex;
        return mutex;
    }
    // The buffers given back, freed when the program ends.
    static std::vector<std::unique_ptr<TileScratch>>& pool() {
        static std::vector<std::unique_ptr<TileScratch>> given;
        return given;
    }
    static std::unique_ptr<TileScratch> take() {
        {
            const std::lock_guard<std::mutex> lock(poolMutex());
            if (!pool().empty()) {
                std::unique_ptr<TileScratch> kept = std::move(pool().back());
                pool().pop_back();
                return kept;
            }
        }
        return std::make_unique<TileScratch>();
    }
};

struct TileRect {
    uint32_t left = 0, top = 0, width = 0, length = 0;
};

// Copies one tile row from the image, repeating the last column where the
// tile reaches past the image's right edge.
template <typename Sample>
void gatherRow(const SampleGrid<Sample>& image, const TileRect& tile, uint32_t tileRow, uint16_t* row) {
    const uint32_t y = std::min(tile.top + tileRow, image.height - 1);
    const Sample* src = image.data + size_t(y) * image.rowStride + tile.left;
    const uint32_t inside = std::min(tile.width, image.width - tile.left);
    std::copy(src, src + inside, row);
    std::fill(row + inside, row + tile.width, uint16_t(src[inside - 1]));
}

// The differences of every sample of the tile from its prediction, their
// category counts, and whether every sample fits in the precision.
template <typename Sample>
bool computeDifferences(const SampleGrid<Sample>& image, const TileRect& tile, int precision, int components,
                        TileScratch& scratch, CategoryCounts& counts) {
    const size_t width = tile.width;
    scratch.differences.resize(width * tile.length);
    scratch.row.resize(width);
    scratch.above.assign(size_t(components), uint16_t(1u << (precision - 1)));
    uint16_t* row = scratch.row.data();
    unsigned allBits = 0;
    // The differences of the direct range are counted by value, which needs
    // no category of each; the others by category. Four sets of both, so
    // that runs of one value do not wait on the same counter.
    for (auto& set : scratch.valueCounts) set.fill(0);
    std::array<CategoryCounts, 4> others{};
    auto count = [&](size_t set, uint16_t difference) {
        const uint32_t index = directIndex(difference);
        if (index < kDirectCount) ++scratch.valueCounts[set][index];
        else ++others[set][categoryOf(difference)];
    };
    scratch.rowIsDirect.resize(tile.length);
    for (uint32_t r = 0; r < tile.length; ++r) {
        gatherRow(image, tile, r, row);
        uint16_t* diff = scratch.differences.data() + r * width;
        // The first pixel is predicted from the one above (in the first row
        // from 2^(P-1)); every other from its left neighbour of the same component.
        for (int k = 0; k < components; ++k) {
            diff[k] = uint16_t(row[k] - scratch.above[size_t(k)]);
            scratch.above[size_t(k)] = row[k];
        }
        for (size_t i = size_t(components); i < width; ++i) diff[i] = uint16_t(row[i] - row[i - size_t(components)]);
        unsigned outside = 0;
        for (size_t i = 0; i < width; ++i) {
            allBits |= row[i];
            outside |= directIndex(diff[i]) >= kDirectCount;
        }
        scratch.rowIsDirect[r] = outside == 0;
        size_t i = 0;
        if (outside == 0) {
            for (; i + 4 <= width; i += 4)
                for (size_t set = 0; set < 4; ++set) ++scratch.valueCounts[set][directIndex(diff[i + set])];
        } else {
            for (; i + 4 <= width; i += 4)
                for (size_t set = 0; set < 4; ++set) count(set, diff[i + set]);
        }
        for (; i < width; ++i) count(0, diff[i]);
    }
    counts = CategoryCounts{};
    for (size_t set = 0; set < 4; ++set) {
        const auto& ofValue = scratch.valueCounts[set];
        for (size_t s = 0; s < kCategories; ++s) counts[s] += others[set][s];
        for (size_t s = 0; s <= kDirectBits; ++s) forEachDirectIndex(s, [&](size_t index) { counts[s] += ofValue[index]; });
        counts[0] -= ofValue[size_t(kLargestDirect)];  // visited twice
    }
    return (allBits >> precision) == 0;
}

// Bits of coded data the differences need under the table.
uint64_t codedBits(const CategoryCounts& counts, const HuffmanTable& table) {
    uint64_t bits = 0;
    for (size_t s = 0; s < kCategories; ++s) bits += uint64_t(counts[s]) * (table.length[s] + (s < 16 ? s : 0));
    return bits;
}

// One row's differences through the sink, two codes per sending out. Each
// code is at most 32 bits, so two fit the buffer's 64 once the first leaves
// at most 32 pending, as the short codes of a picture nearly always do; in
// a row of the direct range they always do.
void codeRow(const uint16_t* d, size_t n, bool allDirect, const DirectCodes& direct, const HuffmanTable& table,
             BitSink& sink) {
    size_t i = 0;
    if (allDirect) {
        // The two codes joined first, which the buffer then takes at once.
        for (; i + 2 <= n; i += 2) {
            const uint64_t first = direct[directIndex(d[i])], second = direct[directIndex(d[i + 1])];
            const unsigned secondLength = unsigned(second >> 32);
            sink.append(uint64_t(uint32_t(first)) << secondLength | uint32_t(second),
                        unsigned(first >> 32) + secondLength);
            sink.emitWholeBytes();
        }
    } else {
        for (; i + 2 <= n; i += 2) {
            const DifferenceCode first = codeOf(d[i], direct, table), second = codeOf(d[i + 1], direct, table);
            sink.append(first.bits, first.length);
            if (sink.pending() > 32) sink.emitWholeBytes();
            sink.append(second.bits, second.length);
            sink.emitWholeBytes();
        }
    }
    if (i < n) {
        const DifferenceCode last = codeOf(d[i], direct, table);
        sink.append(last.bits, last.length);
        sink.emitWholeBytes();
    }
}

size_t codeDifferences(const TileScratch& scratch, size_t width, const HuffmanTable& table, uint8_t* out) {
    BitSink sink(out);
    for (size_t r = 0; r < scratch.rowIsDirect.size(); ++r)
        codeRow(scratch.differences.data() + r * width, width, scratch.rowIsDirect[r] != 0, scratch.direct, table,
                sink);
    return sink.finish();
}

// The precision of one tile: the one asked for; with kChoosePrecision 8 for
// 8-bit codes, and for 16-bit samples the camera's 14 bits unless a sample
// of this tile lies above them, then 16. So a damaged sample costs its own
// tile's precision, not the whole image's. Each tile's stream says its own
// precision, and readers take it from there.
template <typename Sample>
EncodeStatus encodeTile(const SampleGrid<Sample>& image, const TileRect& tile, int precision, int components,
                        TileScratch& scratch, std::vector<uint8_t>& out, int& tilePrecision) {
    CategoryCounts counts;
    const bool choose = precision == kChoosePrecision;
    tilePrecision = !choose ? precision : sizeof(Sample) == 1 ? 8 : 14;
    bool fits = computeDifferences(image, tile, tilePrecision, components, scratch, counts);
    if (!fits && choose && tilePrecision < 16) {
        tilePrecision = 16;
        fits = computeDifferences(image, tile, tilePrecision, components, scratch, counts);
    }
    if (!fits) return EncodeStatus::SampleTooLarge;
    const HuffmanTable table = buildOptimalTable(counts);

    // Every 0xFF byte may need a stuffed 0x00, so twice the bytes is enough;
    // the eight-byte stores need eight more.
    const size_t worst = 2 * size_t((codedBits(counts, table) + 7) / 8) + 8;
    if (scratch.coded.size() < worst) scratch.coded.resize(worst);
    fillDirectCodes(table, counts, scratch.direct);
    const size_t codedSize = codeDifferences(scratch, tile.width, table, scratch.coded.data());

    out.clear();
    // A stream kept from an earlier image grows with some room to spare, so
    // that the next image's somewhat larger tile finds it.
    const size_t streamSize = 64 + table.symbols.size() + codedSize + 2;
    if (out.capacity() < streamSize) out.reserve(out.capacity() == 0 ? streamSize : streamSize + streamSize / 8);
    putHeaders(out, table, tilePrecision, tile.width / uint32_t(components), tile.length, components);
    out.insert(out.end(), scratch.coded.begin(), scratch.coded.begin() + std::ptrdiff_t(codedSize));
    putMarker(out, 0xD9);
    return EncodeStatus::Ok;
}

template <typename Sample>
EncodeStatus checkArguments(const SampleGrid<Sample>& image, uint32_t tileWidth, uint32_t tileLength, int precision,
                            int components) {
    if (!image.data || image.width == 0 || image.height == 0 || image.rowStride < image.width || tileWidth == 0 ||
        tileLength == 0 || tileLength > 0xFFFF)
        return EncodeStatus::BadShape;
    if (components < 1 || components > 4 || tileWidth % uint32_t(components) != 0) return EncodeStatus::BadComponents;
    if (tileWidth / uint32_t(components) > 0xFFFF) return EncodeStatus::BadShape;
    if (precision != kChoosePrecision && (precision < 2 || precision > 16 || precision > int(8 * sizeof(Sample))))
        return EncodeStatus::BadPrecision;
    return EncodeStatus::Ok;
}

template <typename Sample>
EncodedTiles encodeAllTilesAt(const SampleGrid<Sample>& image, uint32_t tileWidth, uint32_t tileLength, int precision,
                              Scheduler* scheduler, int components, TileStreams* room) {
    EncodedTiles result;
    result.status = checkArguments(image, tileWidth, tileLength, precision, components);
    if (result.status != EncodeStatus::Ok) return result;
    result.tilesAcross = (image.width - 1) / tileWidth + 1;
    result.tilesDown = (image.height - 1) / tileLength + 1;
    const size_t tileCount = size_t(result.tilesAcross) * result.tilesDown;
    if (room != nullptr) result.tiles.swap(*room);
    result.tiles.resize(tileCount);
    std::vector<EncodeStatus> statuses(tileCount, EncodeStatus::Ok);
    std::vector<int> precisions(tileCount, 0);

    // Each piece takes the next tile until none is left, with scratch
    // buffers of its own kept from tile to tile; each tile has its own slot,
    // so the order of the results does not depend on the timing. A tile
    // that fails ends the work: its result is not used. Any other exception
    // is the caller's once every piece has ended (forEachPiece).
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto takeTiles = [&](size_t) {
        const KeptScratch kept;
        TileScratch& scratch = kept.scratch();
        for (size_t t = next++; t < tileCount && !failed; t = next++) {
            const TileRect tile{uint32_t(t % result.tilesAcross) * tileWidth,
                                uint32_t(t / result.tilesAcross) * tileLength, tileWidth, tileLength};
            try {
                statuses[t] = encodeTile(image, tile, precision, components, scratch, result.tiles[t], precisions[t]);
            } catch (const std::bad_alloc&) {
                statuses[t] = EncodeStatus::NoMemory;
            } catch (...) {
                failed = true;
                throw;
            }
            if (statuses[t] != EncodeStatus::Ok) failed = true;
        }
    };
    forEachPiece(scheduler, std::min<size_t>(workingThreads(scheduler), tileCount), takeTiles);

    for (const EncodeStatus s : statuses) {
        if (s != EncodeStatus::Ok) {
            result.status = s;
            result.tiles.clear();
            return result;
        }
    }
    result.precision = *std::max_element(precisions.begin(), precisions.end());
    return result;
}

// The whole image as one tile.
template <typename Sample>
EncodedStream encodeWhole(const SampleGrid<Sample>& image, int precision, int components) {
    EncodedTiles tiles = encodeAllTilesAt(image, image.width, image.height, precision, nullptr, components, nullptr);
    EncodedStream result;
    result.status = tiles.status;
    if (tiles.status == EncodeStatus::Ok) result.bytes = std::move(tiles.tiles.front());
    return result;
}

uint32_t roundUpTo16(uint32_t v) { return (v + 15) / 16 * 16; }

}  // namespace

TileShape tileShapeFor(uint32_t imageWidth) {
    // The fewest tiles across whose width, a multiple of 16, fits inside the
    // image; an image narrower than 16 samples gets one tile of 16.
    TileShape shape{16, 16};
    for (uint32_t across = 1; across <= imageWidth; ++across) {
        const uint32_t width = roundUpTo16((imageWidth + across - 1) / across);
        if (width <= imageWidth || width == 16) {
            shape.width = width;
            break;
        }
    }
    return shape;
}

EncodedStream encodeLosslessJpeg(const SampleGrid16& image, int precision, int components) {
    return encodeWhole(image, precision, components);
}
EncodedStream encodeLosslessJpeg(const SampleGrid8& image, int precision, int components) {
    return encodeWhole(image, precision, components);
}

EncodedTiles encodeTiles(const SampleGrid16& image, uint32_t tileWidth, uint32_t tileLength, int precision,
                         Scheduler* scheduler, int components, TileStreams* room) {
    return encodeAllTilesAt(image, tileWidth, tileLength, precision, scheduler, components, room);
}
EncodedTiles encodeTiles(const SampleGrid8& image, uint32_t tileWidth, uint32_t tileLength, int precision,
                         Scheduler* scheduler, int components, TileStreams* room) {
    return encodeAllTilesAt(image, tileWidth, tileLength, precision, scheduler, components, room);
}

}  // namespace codec
