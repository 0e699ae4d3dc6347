/*
 * Reads the stream in two stages that share one position, pos_. run() first walks the marker
 * segments and fills the header fields and Huffman tables. Once SOS has been read, decodeScan()
 * copies the coded bytes without their stuffing into data_ and rebuilds each sample from a Huffman
 * category, its extra bits and a neighbouring sample. The scan depends on the frame and tables
 * read before it. Steps report failure by returning false through fail(), which ends the decoding.
 */
#pragma once
// A small, slow decoder of lossless JPEG streams (ITU-T T.81, SOF3, Huffman
// coded, predictor 1) written from the standard alone, to read back what
// the encoder wrote and to check the stream's structure on the way: the
// marker order, the frame and scan headers, the Huffman table (no code of
// all 1 bits, none longer than 16), byte stuffing and the final padding.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/ByteReader.h"

namespace testcodec {

struct DecodedJpeg {
    std::string error;                 // empty when the stream is valid
    std::vector<uint8_t> markers;      // second byte of each marker, in order
    int precision = 0;
    uint32_t width = 0;                // samples per line of each component
    uint32_t height = 0;               // lines
    int components = 0;
    std::vector<uint8_t> componentIds;
    std::vector<uint8_t> samplingFactors;
    std::vector<uint8_t> tableOfComponent;
    int predictor = -1;
    int selectionEnd = -1;
    int pointTransform = -1;
    std::array<uint8_t, 17> countOfLength{};  // of table 0, index 1..16
    std::vector<uint8_t> symbols;              // of table 0
    size_t stuffedBytes = 0;                   // 0xFF 0x00 pairs in the coded data
    // height lines of width x components samples, interleaved.
    std::vector<uint16_t> samples;
};

class LosslessJpegDecoder {
public:
    // On failure the samples are dropped, so a partly decoded image can't be compared by mistake.
    // The header fields keep whatever was read before the error.
    static DecodedJpeg decode(const std::vector<uint8_t>& stream) {
        LosslessJpegDecoder d(stream);
        d.run();
        if (!d.out_.error.empty()) d.out_.samples.clear();
        return d.out_;
    }

private:
    // Arrays are indexed by code length, 1 to 16. The codes of one length run from minCode to
    // maxCode, and their symbols start at firstIndex in symbols. A maxCode of -1 means that no
    // code has this length.
    struct Table {
        bool defined = false;
        std::array<int32_t, 18> maxCode{};
        std::array<int32_t, 17> minCode{};
        std::array<int32_t, 17> firstIndex{};
        std::vector<uint8_t> symbols;
    };

    explicit LosslessJpegDecoder(const std::vector<uint8_t>& stream) : in_(stream, io::ByteOrder::Big) {}

    // A read past the end gives 0 here instead of an error, so callers must check the segment's
    // length themselves, as readFrame and readScan do.
    uint8_t byteAt(uint64_t at) const { return in_.u8(at).value_or(0); }
    uint16_t wordAt(uint64_t at) const { return in_.u16(at).value_or(0); }

    // Keeps the first error only. While a segment is read, pos_ is still at its marker; while
    // samples are decoded, it is already at the marker after the coded data, so the reported byte
    // is not that of the bad code.
    bool fail(const std::string& why) {
        if (out_.error.empty()) out_.error = why + " at byte " + std::to_string(pos_);
        return false;
    }

    void run() {
        if (!marker(0xD8)) return;
        for (;;) {
            const auto m = in_.u8(pos_ + 1);
            if (in_.u8(pos_) != uint8_t(0xFF) || !m) {
                fail("no marker");
                return;
            }
            out_.markers.push_back(*m);
            // The length counts its own two bytes but not the marker, hence the minimum of 2. A
            // DHT of length 21 has 19 bytes of body, from pos_ + 4 to pos_ + 23.
            const auto length = in_.u16(pos_ + 2);
            if (!length || *length < 2 || !in_.has(pos_ + 2, *length)) {
                fail("bad segment length");
                return;
            }
            const uint64_t body = pos_ + 4, end = pos_ + 2 + *length;
            bool ok = true;
            if (*m == 0xC4) ok = readHuffmanTables(body, end);
            else if (*m == 0xC3) ok = readFrame(body, end);
            else if (*m == 0xDA) ok = readScan(body, end);
            else ok = fail("unexpected marker");
            if (!ok) return;
            // After SOS this leaves pos_ on the first coded byte, where unstuff() starts.
            pos_ = end;
            if (*m == 0xDA) break;
        }
        if (!decodeScan()) return;
        if (!marker(0xD9)) return;
        if (pos_ != in_.size()) fail("bytes after EOI");
    }

    // For SOI and EOI, which have no length field. The other markers are recorded by run().
    bool marker(uint8_t which) {
        if (in_.u8(pos_) != uint8_t(0xFF) || in_.u8(pos_ + 1) != which) return fail("expected marker");
        out_.markers.push_back(which);
        pos_ += 2;
        return true;
    }

    // One DHT segment may hold several tables, so this loops until the segment is used up. Each
    // table takes 17 bytes, for its class, id and 16 counts, and then one byte per symbol.
    bool readHuffmanTables(uint64_t at, uint64_t end) {
        while (at < end) {
            const uint8_t classAndId = byteAt(at);
            if (classAndId >> 4 != 0 || (classAndId & 15) > 3) return fail("bad table class or id");
            Table& t = tables_[classAndId & 15];
            std::array<uint8_t, 17> counts{};
            size_t total = 0;
            for (size_t len = 1; len <= 16; ++len) {
                const auto c = in_.u8(at + len);
                if (!c) return fail("short DHT");
                counts[len] = *c;
                total += *c;
            }
            at += 17;
            // There are 17 categories, 0 to 16, so a table needs no more symbols than that. The
            // check against end also makes the dereference below valid, as run() has checked that
            // the whole segment is present.
            if (total == 0 || total > 17 || at + total > end) return fail("bad symbol count");
            t.symbols = *in_.bytes(at, total);
            for (const uint8_t s : t.symbols)
                if (s > 16) return fail("symbol beyond category 16");
            at += total;
            // Canonical codes (T.81 Annex C, F.2.2.3).
            int32_t code = 0, index = 0;
            size_t longest = 0;
            // Codes of one length are consecutive, and the next length starts at the following
            // code doubled. With one code each of lengths 1 and 2, length 1 gets code 0, then code
            // goes from 1 to 2, and length 2 gets binary 10 with firstIndex 1.
            for (size_t len = 1; len <= 16; ++len) {
                t.firstIndex[len] = index;
                t.minCode[len] = code;
                code += counts[len];
                index += counts[len];
                t.maxCode[len] = counts[len] ? code - 1 : -1;
                if (counts[len]) longest = len;
                if (code > (1 << len)) return fail("codes do not fit");
                code <<= 1;
            }
            // Covers the longest length. An all 1 bits code at a shorter length leaves no room for
            // longer ones, so the check in the loop has already failed.
            if (t.maxCode[longest] == (1 << longest) - 1) return fail("a code of all 1 bits");
            t.defined = true;
            if ((classAndId & 15) == 0) {
                out_.countOfLength = counts;
                out_.symbols = t.symbols;
            }
        }
        return true;
    }

    bool readFrame(uint64_t at, uint64_t end) {
        out_.precision = byteAt(at);
        out_.height = wordAt(at + 1);
        out_.width = wordAt(at + 3);
        out_.components = byteAt(at + 5);
        if (end != at + 6 + 3 * uint64_t(out_.components)) return fail("bad SOF3 length");
        for (uint64_t c = 0; c < uint64_t(out_.components); ++c) {
            out_.componentIds.push_back(byteAt(at + 6 + 3 * c));
            out_.samplingFactors.push_back(byteAt(at + 7 + 3 * c));
        }
        // decodeScan() relies on these ranges: it shifts by precision - 1 and takes remainders by
        // the component count.
        if (out_.precision < 2 || out_.precision > 16 || out_.width == 0 || out_.height == 0 || out_.components == 0)
            return fail("bad frame");
        return true;
    }

    bool readScan(uint64_t at, uint64_t end) {
        const uint64_t n = byteAt(at);
        // The match with the frame's component count keeps the index into componentIds below in
        // range.
        if (n != uint64_t(out_.components) || end != at + 4 + 2 * n) return fail("bad SOS");
        for (uint64_t c = 0; c < n; ++c) {
            if (byteAt(at + 1 + 2 * c) != out_.componentIds[c]) return fail("scan component order");
            out_.tableOfComponent.push_back(uint8_t(byteAt(at + 2 + 2 * c) >> 4));
        }
        out_.predictor = byteAt(at + 1 + 2 * n);
        out_.selectionEnd = byteAt(at + 2 + 2 * n);
        out_.pointTransform = byteAt(at + 3 + 2 * n) & 15;
        if (out_.predictor != 1 || out_.pointTransform != 0) return fail("only predictor 1, point transform 0");
        return true;
    }

    // The coded data up to the next marker with the stuffed zeros removed.
    bool unstuff() {
        for (;;) {
            const auto b = in_.u8(pos_);
            if (!b) return fail("coded data runs to the end");
            if (*b != 0xFF) {
                data_.push_back(*b);
                ++pos_;
                continue;
            }
            const auto next = in_.u8(pos_ + 1);
            // pos_ stays on the 0xFF so that run() can check for EOI there. A lone 0xFF at the
            // very end also stops here and then fails that check.
            if (next != uint8_t(0x00)) return true;  // a marker ends the data
            data_.push_back(0xFF);
            ++out_.stuffedBytes;
            pos_ += 2;
        }
    }

    // Takes the highest bit of each byte first. Past the end it returns 0 and sets overrun_, so
    // callers can read several bits and check once afterwards.
    int bit() {
        if (bitPos_ >= data_.size() * 8) {
            overrun_ = true;
            return 0;
        }
        const int b = data_[bitPos_ / 8] >> (7 - bitPos_ % 8) & 1;
        ++bitPos_;
        return b;
    }

    // Lengthens the code bit by bit until it falls in the range of its length; -1 means that 16
    // bits matched nothing. With codes 0 and 10, the bits 1, 0 miss at length 1 and give index 1 +
    // 2 - 2 = 1 at length 2.
    int category(const Table& t) {
        int32_t code = 0;
        for (size_t len = 1; len <= 16; ++len) {
            code = code << 1 | bit();
            if (t.maxCode[len] >= 0 && code <= t.maxCode[len] && code >= t.minCode[len])
                return t.symbols[size_t(t.firstIndex[len] + code - t.minCode[len])];
        }
        return -1;
    }

    // The difference of category s (T.81 F.2.2.1 EXTEND; 16 stands alone for 32768).
    int32_t difference(int s) {
        if (s == 0) return 0;
        if (s == 16) return 32768;
        int32_t v = 0;
        for (int i = 0; i < s; ++i) v = v << 1 | bit();
        // A leading 0 bit marks a negative difference. For category 2, the bits 10 and 11 give 2
        // and 3, while 00 and 01 give -3 and -2.
        return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }

    bool decodeScan() {
        if (!unstuff()) return false;
        const int n = out_.components;
        for (int c = 0; c < n; ++c)
            if (!tables_[out_.tableOfComponent[size_t(c)] & 3].defined) return fail("missing table");
        const size_t line = size_t(out_.width) * size_t(n);
        out_.samples.assign(line * out_.height, 0);
        for (uint32_t y = 0; y < out_.height; ++y) {
            for (size_t i = 0; i < line; ++i) {
                const int c = int(i % size_t(n));
                const int s = category(tables_[out_.tableOfComponent[size_t(c)] & 3]);
                if (s < 0 || overrun_) return fail("bad code");
                const int32_t d = difference(s);
                // Predictor 1 (T.81 H.1.2.1): left neighbour; first line from
                // the left, first column from above, first sample 2^(P-1).
                int32_t predicted;
                // Samples are interleaved, so the left neighbour of the same component lies n
                // places back.
                if (i >= size_t(n)) predicted = out_.samples[y * line + i - size_t(n)];
                else if (y > 0) predicted = out_.samples[(y - 1) * line + i];
                else predicted = 1 << (out_.precision - 1);
                // Sums wrap modulo 65536, which lets 32768 stand for -32768 as well: 32768 + 32768
                // gives 0.
                const uint32_t value = uint32_t(predicted + d) & 0xFFFF;
                if (value >> out_.precision) return fail("sample beyond the precision");
                out_.samples[y * line + i] = uint16_t(value);
            }
        }
        // Catches an overrun in the extra bits of the last sample, which no later category() call
        // would notice.
        if (overrun_) return fail("coded data too short");
        // What is left of the last byte must be 1 bits; no further bytes.
        if (data_.size() != (bitPos_ + 7) / 8) return fail("extra coded bytes");
        while (bitPos_ % 8)
            if (bit() != 1) return fail("padding is not 1 bits");
        return true;
    }

    io::ByteReader in_;
    uint64_t pos_ = 0;
    DecodedJpeg out_;
    std::array<Table, 4> tables_;
    std::vector<uint8_t> data_;
    size_t bitPos_ = 0;
    bool overrun_ = false;
};

}  // namespace testcodec
