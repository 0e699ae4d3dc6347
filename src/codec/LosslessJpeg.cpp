#include "codec/LosslessJpeg.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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
// 0 to kDirectBits), which are nearly all of a picture's (sharp edges
// included), looked up by the difference itself, at its value plus
// kLargestDirect: each entry the code's bits with its length in the upper
// half. Such a code is at most 16 + kDirectBits bits long, so that two of
// them always fit the bit buffer together with the fewer than 8 bits a
// sending out leaves. Only the entries of the categories a tile holds are
// filled.
constexpr unsigned kDirectBits = 12;
constexpr int kLargestDirect = (1 << kDirectBits) - 1;
constexpr size_t kDirectCount = 2 * kLargestDirect + 1;
using DirectCodes = std::array<uint64_t, kDirectCount>;

// Categories up to this one always get their direct entries where they
// occur; a larger one only where it occurs at least once for every
// kEntriesPerUse of its entries, so that filling them costs less than the
// codes worked out one by one would.
constexpr size_t kAlwaysFilled = 9;
constexpr uint64_t kEntriesPerUse = 8;

bool filledWhereItOccurs(size_t s, const CategoryCounts& counts) {
    return s <= kAlwaysFilled || uint64_t(counts[s]) * kEntriesPerUse >= (uint64_t(1) << s);
}

// The direct range of a tile, in bits: up to the first category that occurs
// but gets no entries.
unsigned filledRange(const CategoryCounts& counts) {
    unsigned bits = 0;
    while (bits < kDirectBits && (counts[bits + 1] == 0 || filledWhereItOccurs(bits + 1, counts))) ++bits;
    return bits;
}

// The entries of the categories of the range that occur: no other
// difference is looked up. A difference d of category s codes as the
// category's code followed by the low s bits of d, or of d - 1 where d is
// negative: for d = -m that is m with its s bits inverted.
void fillDirectCodes(const HuffmanTable& table, const CategoryCounts& counts, unsigned rangeBits,
                     DirectCodes& direct) {
    uint64_t* zero = direct.data() + kLargestDirect;
    for (size_t s = 0; s <= rangeBits; ++s) {
        if (counts[s] == 0) continue;
        const uint64_t length = uint64_t(table.length[s] + s) << 32;
        const uint32_t prefix = uint32_t(table.code[s]) << s, mask = (1u << s) - 1;
        const uint32_t low = s == 0 ? 0 : 1u << (s - 1);
        for (uint32_t m = low; m <= mask; ++m) {
            zero[m] = length | prefix | m;
            zero[-std::ptrdiff_t(m)] = length | prefix | (m ^ mask);
        }
    }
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
    std::vector<uint16_t> magnitudes;
    std::vector<uint16_t> blockBits;
    std::vector<uint16_t> above;
    ByteBuffer coded;
    DirectCodes direct;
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

// One tile row's samples: 16-bit samples of a row inside the image are read
// where they are; others are copied into scratch.
template <typename Sample>
const uint16_t* tileRowSamples(const SampleGrid<Sample>& image, const TileRect& tile, uint32_t tileRow,
                               uint16_t* scratch) {
    if constexpr (sizeof(Sample) == 2) {
        if (tile.top + tileRow < image.height && tile.left + tile.width <= image.width)
            return image.data + size_t(tile.top + tileRow) * image.rowStride + tile.left;
    }
    gatherRow(image, tile, tileRow, scratch);
    return scratch;
}

// The coder takes the differences in blocks of this many (a row's last
// block may be shorter), and tests each block at once for whether every
// difference in it has a short code.
constexpr size_t kBlock = 16;

size_t blocksOfRow(size_t width) { return (width + kBlock - 1) / kBlock; }

// Magnitudes below 2^kCountedAtOnce are counted for each bit over the whole
// row at once; the larger ones one by one, unless more than one block in
// kManyLargeBlocks holds one (a row of sharp edges): then every bit is
// counted at once.
constexpr unsigned kCountedAtOnce = 8;
constexpr size_t kManyLargeBlocks = 8;

// A row's differences from their predictions (the first sample of each
// component from the one above, every other from its left neighbour of the
// same component), their magnitudes (a difference of -32768 has 32768) and,
// for each block, its magnitudes' bits together. Then, for each bit k, how
// many magnitudes are at least 2^k, added to atLeast[k]: the categories'
// counts follow from these, and for the short magnitudes, nearly all of a
// picture's, counting them takes a few operations on many samples at once
// where counting each category would take one scattered increment per
// sample. Always inlined into the versions below, each compiled for its
// own processors (whole numbers: every one gives the same counts). Returns
// all the row's samples' bits together, for the precision.
AMBERTIDE_ALWAYS_INLINE unsigned differencesOfRowWith(const uint16_t* row, size_t width, size_t components,
                                                     uint16_t* above, uint16_t* diff, uint16_t* magnitudes,
                                                     uint16_t* blockBits, uint32_t* atLeast) {
    for (size_t k = 0; k < components; ++k) {
        diff[k] = uint16_t(row[k] - above[k]);
        above[k] = row[k];
    }
    for (size_t i = components; i < width; ++i) diff[i] = uint16_t(row[i] - row[i - components]);
    // Kept in 16 bits throughout, so that the compiler works on as many
    // samples at once as a vector holds.
    uint16_t samples = 0;
    for (size_t i = 0; i < width; ++i) {
        const int16_t v = int16_t(diff[i]);
        magnitudes[i] = uint16_t(v < 0 ? -v : v);
        samples = uint16_t(samples | row[i]);
    }
    uint16_t allMagnitudes = 0;
    size_t largeBlocks = 0;
    const auto addBlock = [&](size_t b, uint16_t bits) {
        blockBits[b] = bits;
        allMagnitudes = uint16_t(allMagnitudes | bits);
        largeBlocks += (bits >> kCountedAtOnce) != 0 ? 1 : 0;
    };
    const size_t wholeBlocks = width / kBlock;
    for (size_t b = 0; b < wholeBlocks; ++b) {
        uint16_t bits = 0;
        for (size_t j = 0; j < kBlock; ++j) bits = uint16_t(bits | magnitudes[b * kBlock + j]);
        addBlock(b, bits);
    }
    if (wholeBlocks * kBlock < width) {
        uint16_t bits = 0;
        for (size_t i = wholeBlocks * kBlock; i < width; ++i) bits = uint16_t(bits | magnitudes[i]);
        addBlock(wholeBlocks, bits);
    }
    const unsigned countedAtOnce = largeBlocks * kManyLargeBlocks > blocksOfRow(width) ? 16 : kCountedAtOnce;
    // Sixteen counters, each of at most width / 16 (below 2^16 for a tile
    // row of at most 4 x 65535 samples), summed once a bit.
    constexpr size_t kLanes = 16;
    for (unsigned k = 0; k < countedAtOnce && (allMagnitudes >> k) != 0; ++k) {
        const uint16_t least = uint16_t(1u << k);
        std::array<uint16_t, kLanes> lanes{};
        size_t i = 0;
        for (; i + kLanes <= width; i += kLanes)
            for (size_t lane = 0; lane < kLanes; ++lane)
                lanes[lane] = uint16_t(lanes[lane] + uint16_t(magnitudes[i + lane] >= least));
        uint32_t count = 0;
        for (const uint16_t n : lanes) count += n;
        for (; i < width; ++i) count += magnitudes[i] >= least ? 1u : 0u;
        atLeast[k] += count;
    }
    if (countedAtOnce == kCountedAtOnce && (allMagnitudes >> kCountedAtOnce) != 0) {
        for (size_t b = 0; b < blocksOfRow(width); ++b) {
            if ((blockBits[b] >> kCountedAtOnce) == 0) continue;
            for (size_t i = b * kBlock; i < std::min(width, (b + 1) * kBlock); ++i)
                for (unsigned k = kCountedAtOnce; (magnitudes[i] >> k) != 0; ++k) ++atLeast[k];
        }
    }
    return samples;
}

unsigned differencesOfRowPlain(const uint16_t* row, size_t width, size_t components, uint16_t* above, uint16_t* diff,
                               uint16_t* magnitudes, uint16_t* blockBits, uint32_t* atLeast) {
    return differencesOfRowWith(row, width, components, above, diff, magnitudes, blockBits, atLeast);
}

#if AMBERTIDE_AVX2_VERSIONS
AMBERTIDE_TARGET_AVX2 unsigned differencesOfRowAvx2(const uint16_t* row, size_t width, size_t components,
                                                    uint16_t* above, uint16_t* diff, uint16_t* magnitudes,
                                                    uint16_t* blockBits, uint32_t* atLeast) {
    return differencesOfRowWith(row, width, components, above, diff, magnitudes, blockBits, atLeast);
}
#endif

unsigned differencesOfRow(core::VectorUnit unit, const uint16_t* row, size_t width, size_t components,
                          uint16_t* above, uint16_t* diff, uint16_t* magnitudes, uint16_t* blockBits,
                          uint32_t* atLeast) {
#if AMBERTIDE_AVX2_VERSIONS
    if (unit >= core::VectorUnit::Avx2)
        return differencesOfRowAvx2(row, width, components, above, diff, magnitudes, blockBits, atLeast);
#endif
    (void)unit;
    return differencesOfRowPlain(row, width, components, above, diff, magnitudes, blockBits, atLeast);
}

// The differences of every sample of the tile from its prediction, their
// category counts, and whether every sample fits in the precision.
template <typename Sample>
bool computeDifferences(const SampleGrid<Sample>& image, const TileRect& tile, int precision, int components,
                        core::VectorUnit unit, TileScratch& scratch, CategoryCounts& counts) {
    const size_t width = tile.width;
    scratch.differences.resize(width * tile.length);
    scratch.row.resize(width);
    scratch.magnitudes.resize(width);
    scratch.blockBits.resize(blocksOfRow(width) * tile.length);
    scratch.above.assign(size_t(components), uint16_t(1u << (precision - 1)));
    // atLeast[k]: the differences whose magnitude is at least 2^k.
    std::array<uint32_t, kCategories> atLeast{};
    unsigned allBits = 0;
    for (uint32_t r = 0; r < tile.length; ++r) {
        const uint16_t* row = tileRowSamples(image, tile, r, scratch.row.data());
        allBits |= differencesOfRow(unit, row, width, size_t(components), scratch.above.data(),
                                    scratch.differences.data() + r * width, scratch.magnitudes.data(),
                                    scratch.blockBits.data() + r * blocksOfRow(width), atLeast.data());
    }
    // Category s holds the magnitudes from 2^(s-1) up to 2^s - 1; category
    // 16 only 32768.
    counts[0] = uint32_t(width * tile.length) - atLeast[0];
    for (size_t s = 1; s < kCategories; ++s) counts[s] = atLeast[s - 1] - atLeast[s];
    return (allBits >> precision) == 0;
}

// Bits of coded data the differences need under the table.
uint64_t codedBits(const CategoryCounts& counts, const HuffmanTable& table) {
    uint64_t bits = 0;
    for (size_t s = 0; s < kCategories; ++s) bits += uint64_t(counts[s]) * (table.length[s] + (s < 16 ? s : 0));
    return bits;
}

// The codes of kJoined differences of the direct range joined, the first
// one's bits highest, and their number of bits. They are joined in pairs,
// then pairs of pairs, so that the joining does not wait on one long chain
// of shifts. direct points at the entry of the difference 0.
struct JoinedCodes {
    uint64_t bits = 0;
    unsigned length = 0;
};

template <size_t kJoined>
AMBERTIDE_ALWAYS_INLINE JoinedCodes joinedCodes(const uint16_t* d, const uint64_t* direct) {
    if constexpr (kJoined == 1) {
        const uint64_t entry = direct[int16_t(d[0])];
        return {uint32_t(entry), unsigned(entry >> 32)};
    } else {
        const JoinedCodes first = joinedCodes<kJoined / 2>(d, direct);
        const JoinedCodes second = joinedCodes<kJoined / 2>(d + kJoined / 2, direct);
        return {first.bits << second.length | second.bits, first.length + second.length};
    }
}

// A block whose differences all lie in the direct range: kJoined codes per
// sending out (any kJoined of the range's codes, with the fewer than 8 bits
// a sending out leaves, fit the sink's 64), the block's rest one by one.
template <size_t kJoined>
void codeDirectBlock(const uint16_t* d, size_t n, const uint64_t* direct, BitSink& sink) {
    size_t i = 0;
    for (; i + kJoined <= n; i += kJoined) {
        const JoinedCodes codes = joinedCodes<kJoined>(d + i, direct);
        sink.append(codes.bits, codes.length);
        sink.emitWholeBytes();
    }
    for (; i < n; ++i) {
        const uint64_t code = direct[int16_t(d[i])];
        sink.append(uint32_t(code), unsigned(code >> 32));
        sink.emitWholeBytes();
    }
}

// A block with a difference outside the direct range: one code at a time.
void codeBlockOneByOne(const uint16_t* d, size_t n, const uint64_t* direct, int largest, const HuffmanTable& table,
                       BitSink& sink) {
    for (size_t i = 0; i < n; ++i) {
        const int v = int16_t(d[i]);
        if (v >= -largest && v <= largest) {
            const uint64_t code = direct[v];
            sink.append(uint32_t(code), unsigned(code >> 32));
        } else {
            const DifferenceCode code = computedCode(d[i], table);
            sink.append(code.bits, code.length);
        }
        sink.emitWholeBytes();
    }
}

// The direct ranges of a tile (in bits) within which eight, four and two
// codes are joined for each sending out: any eight of the first range's
// codes (at most 7 bits each), four of the second's (at most 14), two of
// the third's (the filled range, at most 16 + kDirectBits) fit the sink's 64
// bits with the fewer than 8 a sending out leaves. -1: no such range (the
// code of a difference 0 is too long for it).
struct JoinRanges {
    int eight = -1;
    int four = -1;
    unsigned two = 0;
};

// The widest range (in bits), within the filled one, whose occurring codes
// are all at most longest bits long.
int rangeOfCodesUpTo(unsigned longest, unsigned filled, const CategoryCounts& counts, const HuffmanTable& table) {
    if (table.length[0] > longest) return -1;
    unsigned bits = 0;
    while (bits < filled && (counts[bits + 1] == 0 || table.length[bits + 1] + bits + 1 <= longest)) ++bits;
    return int(bits);
}

bool blockWithin(uint16_t blockBits, int rangeBits) { return rangeBits >= 0 && (blockBits >> rangeBits) == 0; }

// The tile's differences through the sink, block by block, each block with
// as many codes joined as its largest difference allows; a block with a
// difference outside the filled range one code at a time.
void codeTile(const TileScratch& scratch, size_t width, size_t length, JoinRanges ranges, const HuffmanTable& table,
              BitSink& sink) {
    const uint64_t* direct = scratch.direct.data() + kLargestDirect;
    const int largest = (1 << ranges.two) - 1;
    const size_t blocks = blocksOfRow(width);
    for (size_t r = 0; r < length; ++r) {
        const uint16_t* row = scratch.differences.data() + r * width;
        const uint16_t* bits = scratch.blockBits.data() + r * blocks;
        for (size_t b = 0; b < blocks; ++b) {
            const uint16_t* d = row + b * kBlock;
            const size_t n = std::min(kBlock, width - b * kBlock);
            if (blockWithin(bits[b], ranges.eight))
                codeDirectBlock<8>(d, n, direct, sink);
            else if (blockWithin(bits[b], ranges.four))
                codeDirectBlock<4>(d, n, direct, sink);
            else if (blockWithin(bits[b], int(ranges.two)))
                codeDirectBlock<2>(d, n, direct, sink);
            else
                codeBlockOneByOne(d, n, direct, largest, table, sink);
        }
    }
}

// The tile's differences coded into out.
size_t codeDifferences(const TileScratch& scratch, size_t width, size_t length, const CategoryCounts& counts,
                       const HuffmanTable& table, unsigned filled, uint8_t* out) {
    BitSink sink(out);
    const JoinRanges ranges{rangeOfCodesUpTo(7, filled, counts, table), rangeOfCodesUpTo(14, filled, counts, table),
                            filled};
    codeTile(scratch, width, length, ranges, table, sink);
    return sink.finish();
}

// The precision of one tile: the one asked for; with kChoosePrecision 8 for
// 8-bit codes, and for 16-bit samples the camera's 14 bits unless a sample
// of this tile lies above them, then 16. So a damaged sample costs its own
// tile's precision, not the whole image's. Each tile's stream says its own
// precision, and readers take it from there.
template <typename Sample>
EncodeStatus encodeTile(const SampleGrid<Sample>& image, const TileRect& tile, int precision, int components,
                        core::VectorUnit unit, TileScratch& scratch, std::vector<uint8_t>& out, int& tilePrecision) {
    CategoryCounts counts;
    const bool choose = precision == kChoosePrecision;
    tilePrecision = !choose ? precision : sizeof(Sample) == 1 ? 8 : 14;
    bool fits = computeDifferences(image, tile, tilePrecision, components, unit, scratch, counts);
    if (!fits && choose && tilePrecision < 16) {
        tilePrecision = 16;
        fits = computeDifferences(image, tile, tilePrecision, components, unit, scratch, counts);
    }
    if (!fits) return EncodeStatus::SampleTooLarge;
    const HuffmanTable table = buildOptimalTable(counts);

    // Every 0xFF byte may need a stuffed 0x00, so twice the bytes is enough;
    // the eight-byte stores need eight more.
    const size_t worst = 2 * size_t((codedBits(counts, table) + 7) / 8) + 8;
    if (scratch.coded.size() < worst) scratch.coded.resize(worst);
    const unsigned filled = filledRange(counts);
    fillDirectCodes(table, counts, filled, scratch.direct);
    const size_t codedSize =
        codeDifferences(scratch, tile.width, tile.length, counts, table, filled, scratch.coded.data());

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

EncodeStatus checkArguments(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileLength, int precision,
                            int components) {
    if (width == 0 || height == 0 || tileWidth == 0 || tileLength == 0 || tileLength > 0xFFFF)
        return EncodeStatus::BadShape;
    if (components < 1 || components > 4 || tileWidth % uint32_t(components) != 0) return EncodeStatus::BadComponents;
    if (tileWidth / uint32_t(components) > 0xFFFF) return EncodeStatus::BadShape;
    if (precision != kChoosePrecision && (precision < 2 || precision > 16)) return EncodeStatus::BadPrecision;
    return EncodeStatus::Ok;
}

template <typename Sample>
EncodedTiles encodeAllTilesAt(const SampleGrid<Sample>& image, uint32_t tileWidth, uint32_t tileLength, int precision,
                              Scheduler* scheduler, int components, TileStreams* room, core::VectorUnit unit) {
    TileBandEncoder encoder(image.width, image.height, tileWidth, tileLength, precision, scheduler, components, room,
                            unit);
    if (image.data == nullptr || image.rowStride < image.width) {
        EncodedTiles refused;
        refused.status = EncodeStatus::BadShape;
        return refused;
    }
    encoder.add(image);
    return encoder.finish();
}

// The whole image as one tile.
template <typename Sample>
EncodedStream encodeWhole(const SampleGrid<Sample>& image, int precision, int components, core::VectorUnit unit) {
    EncodedTiles tiles = encodeAllTilesAt(image, image.width, image.height, precision, nullptr, components, nullptr, unit);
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

EncodedStream encodeLosslessJpeg(const SampleGrid16& image, int precision, int components, core::VectorUnit unit) {
    return encodeWhole(image, precision, components, unit);
}
EncodedStream encodeLosslessJpeg(const SampleGrid8& image, int precision, int components, core::VectorUnit unit) {
    return encodeWhole(image, precision, components, unit);
}

EncodedTiles encodeTiles(const SampleGrid16& image, uint32_t tileWidth, uint32_t tileLength, int precision,
                         Scheduler* scheduler, int components, TileStreams* room, core::VectorUnit unit) {
    return encodeAllTilesAt(image, tileWidth, tileLength, precision, scheduler, components, room, unit);
}
EncodedTiles encodeTiles(const SampleGrid8& image, uint32_t tileWidth, uint32_t tileLength, int precision,
                         Scheduler* scheduler, int components, TileStreams* room, core::VectorUnit unit) {
    return encodeAllTilesAt(image, tileWidth, tileLength, precision, scheduler, components, room, unit);
}

TileBandEncoder::TileBandEncoder(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileLength,
                                 int precision, Scheduler* scheduler, int components, TileStreams* room,
                                 core::VectorUnit unit)
    : width_(width), height_(height), tileWidth_(tileWidth), tileLength_(tileLength), precision_(precision),
      components_(components), scheduler_(scheduler), unit_(core::usableVectorUnit(unit)) {
    result_.status = checkArguments(width, height, tileWidth, tileLength, precision, components);
    if (result_.status != EncodeStatus::Ok) return;
    result_.tilesAcross = (width - 1) / tileWidth + 1;
    result_.tilesDown = (height - 1) / tileLength + 1;
    if (room != nullptr) result_.tiles.swap(*room);
    result_.tiles.resize(size_t(result_.tilesAcross) * result_.tilesDown);
    precisions_.assign(result_.tiles.size(), 0);
}

// The tiles of one band in the making. Each piece takes the next tile
// until none is left, with scratch buffers of its own kept from tile to
// tile; each tile has its own slot, so the order of the results does not
// depend on the timing. A tile that fails ends the band's work: its result
// is not used. Any other exception is the waiter's once every piece has
// ended.
struct TileBandEncoder::BandInWork {
    std::vector<EncodeStatus> statuses;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::function<void(size_t)> piece;
    std::optional<Scheduler::Group> group;  // last: it ends before the rest
};

TileBandEncoder::~TileBandEncoder() = default;

void TileBandEncoder::waitForBand() {
    if (!inWork_) return;
    const std::unique_ptr<BandInWork> work = std::move(inWork_);
    work->group->wait();
    for (const EncodeStatus status : work->statuses) {
        if (status != EncodeStatus::Ok) {
            result_.status = status;
            return;
        }
    }
}

template <typename Sample>
bool TileBandEncoder::addBand(const SampleGrid<Sample>& band) {
    waitForBand();
    if (result_.status != EncodeStatus::Ok) return false;
    const bool endsImage = rowsDone_ + band.height == height_;
    if (band.data == nullptr || band.width != width_ || band.rowStride < band.width || band.height == 0 ||
        band.height > height_ - rowsDone_ || (!endsImage && band.height % tileLength_ != 0)) {
        result_.status = EncodeStatus::BadShape;
        return false;
    }
    if (precision_ > int(8 * sizeof(Sample))) {
        result_.status = EncodeStatus::BadPrecision;
        return false;
    }
    const size_t firstTile = size_t(rowsDone_ / tileLength_) * result_.tilesAcross;
    const uint32_t tilesAcross = result_.tilesAcross;
    const size_t tileCount = size_t(tilesAcross) * ((band.height - 1) / tileLength_ + 1);
    auto work = std::make_unique<BandInWork>();
    work->statuses.assign(tileCount, EncodeStatus::Ok);
    BandInWork* const w = work.get();
    std::vector<uint8_t>* const streams = result_.tiles.data() + firstTile;
    int* const precisions = precisions_.data() + firstTile;
    work->piece = [this, w, band, tilesAcross, tileCount, streams, precisions](size_t) {
        const KeptScratch kept;
        TileScratch& scratch = kept.scratch();
        for (size_t t = w->next++; t < tileCount && !w->failed; t = w->next++) {
            const TileRect tile{uint32_t(t % tilesAcross) * tileWidth_, uint32_t(t / tilesAcross) * tileLength_,
                                tileWidth_, tileLength_};
            try {
                w->statuses[t] =
                    encodeTile(band, tile, precision_, components_, unit_, scratch, streams[t], precisions[t]);
            } catch (const std::bad_alloc&) {
                w->statuses[t] = EncodeStatus::NoMemory;
            } catch (...) {
                w->failed = true;
                throw;
            }
            if (w->statuses[t] != EncodeStatus::Ok) w->failed = true;
        }
    };
    work->group.emplace(scheduler_, std::min<size_t>(workingThreads(scheduler_), tileCount), work->piece);
    inWork_ = std::move(work);
    rowsDone_ += band.height;
    return true;
}

bool TileBandEncoder::add(const SampleGrid16& band) { return addBand(band); }
bool TileBandEncoder::add(const SampleGrid8& band) { return addBand(band); }

EncodedTiles TileBandEncoder::finish() {
    waitForBand();
    if (result_.status == EncodeStatus::Ok && rowsDone_ != height_) result_.status = EncodeStatus::BadShape;
    if (result_.status != EncodeStatus::Ok) {
        result_.tiles.clear();
        return std::move(result_);
    }
    result_.precision = *std::max_element(precisions_.begin(), precisions_.end());
    return std::move(result_);
}

}  // namespace codec
