// Layout and serialisation of a DNG file: a little-endian TIFF file with the
// directories and their values first, then the preview and the raw image.
//
// The header and the directories are small: they are built in memory as one
// buffer. The file is written through an atomic writer (a temporary file
// beside the target, renamed onto it when complete), so a failure never
// leaves a partial DNG behind: a partial file would look like a finished
// conversion to the next run, which skips images whose DNG exists.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/ErrorHandler.h"
#include "dng/DNGlib.h"
#include "dng/LittleEndian.h"
#include "input/ReadInputData.h"
#include "io/FileIO.h"

const uint8_t DNGlib::header[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};

namespace {

constexpr uint32_t kDirectoryFixedBytes = 2 + 4;  // entry count and next-directory offset
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kInlineBytes = 4;
// Image data goes out in pieces of this size when it has to be converted or
// filled; a block at hand in the file's byte order goes out whole.
constexpr size_t kChunkBytes = 1 << 20;

uint32_t directoryBytes(const DNGlib::TagMap& dir) {
    return kDirectoryFixedBytes + kEntryBytes * static_cast<uint32_t>(dir.size());
}

// Places the out-of-line values of a directory from pos on, in tag order,
// each at an even offset. Returns the position after the last one.
uint64_t placeValues(DNGlib::TagMap& dir, uint64_t pos) {
    for (auto& [number, entry] : dir) {
        if (entry.byteLength <= kInlineBytes) continue;
        entry.offset = static_cast<uint32_t>(pos);
        pos += entry.byteLength + (entry.byteLength % 2);
    }
    return pos;
}

// Writes one image block: the bytes at hand, in the file's byte order, then
// zeros up to the length the layout reserved for it.
template <typename Block>
bool writeBlock(io::AtomicFileWriter& out, const Block& block) {
    const size_t have = block.data != nullptr ? std::min(block.available, block.length) : 0;
    const auto* bytes = static_cast<const uint8_t*>(block.data);
    size_t done = 0;
    if (!block.samples16 || le::hostIsLittleEndian()) {
        if (have > 0 && !out.write(bytes, have)) return false;
        done = have;
    } else {
        std::vector<uint8_t> chunk(kChunkBytes);
        const auto* samples = static_cast<const uint16_t*>(block.data);
        const size_t whole = have / 2 * 2;
        while (done < whole) {
            const size_t n = std::min(kChunkBytes, whole - done);
            le::encodeSamples16(samples + done / 2, n / 2, chunk.data());
            if (!out.write(chunk.data(), n)) return false;
            done += n;
        }
    }
    if (done < block.length) {
        const std::vector<uint8_t> zeros(std::min(kChunkBytes, block.length - done), 0);
        while (done < block.length) {
            const size_t n = std::min(zeros.size(), block.length - done);
            if (!out.write(zeros.data(), n)) return false;
            done += n;
        }
    }
    return true;
}

// The output name: the input name's extension replaced by DNG.
std::string outputFileName(const std::string& inName) {
    const auto dot = inName.find_last_of('.');
    return (dot == std::string::npos ? std::string() : inName.substr(0, dot + 1)) + "DNG";
}

}  // namespace

int DNGlib::DoFileLayout(int rawLength) {
    // The pointer tags must hold their final number of entries before any
    // offset is computed; placeholders make sure of that even for
    // directories read from a file that lacked one.
    AddIFDTag(&ifd0, dngtag::StripOffsets, uint32_t{0});
    AddIFDTag(&ifd0, dngtag::ExifIFD, uint32_t{0});
    if (withPreview) {
        AddIFDTag(&ifd0, dngtag::SubIFDs, uint32_t{0});
        AddIFDTag(&subIfd, dngtag::StripOffsets, uint32_t{0});
    }

    uint64_t pos = sizeof header + directoryBytes(ifd0);
    pos = placeValues(ifd0, pos);
    if (withPreview) {
        AddIFDTag(&ifd0, dngtag::SubIFDs, static_cast<uint32_t>(pos));
        pos = placeValues(subIfd, pos + directoryBytes(subIfd));
    }
    AddIFDTag(&ifd0, dngtag::ExifIFD, static_cast<uint32_t>(pos));
    pos = placeValues(exifIfd, pos + directoryBytes(exifIfd));
    AddIFDTag(&ifd0, dngtag::StripOffsets, static_cast<uint32_t>(pos));
    if (withPreview) {
        pos += kPreviewBytes;
        AddIFDTag(&subIfd, dngtag::StripOffsets, static_cast<uint32_t>(pos));
    }
    pos += static_cast<uint64_t>(std::max(rawLength, 0));
    return static_cast<int>(pos);
}

int DNGlib::writeSingleTree(std::vector<uint8_t>& out, TagMap* dir) {
    le::put16(out, static_cast<uint16_t>(dir->size()));
    for (const auto& [number, entry] : *dir) {
        le::put16(out, entry.tag);
        le::put16(out, entry.type);
        le::put32(out, entry.count);
        if (entry.byteLength <= kInlineBytes) {
            uint8_t field[kInlineBytes] = {0, 0, 0, 0};
            // An empty value (an ExifVersion or MakerNote of no bytes) may
            // have no buffer at all: nothing to copy, the field stays zero.
            if (!entry.data.empty())
                std::memcpy(field, entry.data.data(), std::min<size_t>(entry.data.size(), kInlineBytes));
            out.insert(out.end(), field, field + kInlineBytes);
        } else {
            le::put32(out, entry.offset);
        }
    }
    le::put32(out, 0);  // the SubIFD and EXIF directory are reached through their pointer tags

    // The values, at their offsets: the data, zeros for any part of the
    // length it does not cover, one zero pad byte after an odd length.
    for (const auto& [number, entry] : *dir) {
        if (entry.byteLength <= kInlineBytes) continue;
        const size_t end = size_t(entry.offset) + entry.byteLength + (entry.byteLength % 2);
        if (out.size() < end) out.resize(end, 0);
        if (!entry.data.empty())
            std::memcpy(out.data() + entry.offset, entry.data.data(),
                        std::min<size_t>(entry.data.size(), entry.byteLength));
    }
    return 0;
}

int DNGlib::writeDNGTree(std::string outDir, std::string inName, const char* raw, const char* preview, int rawLength,
                         int previewLength) {
    const size_t rawBytes = static_cast<size_t>(std::max(rawLength, 0));
    ImageBlock rawBlock{raw, rawBytes, rawBytes, false};
    ImageBlock previewBlock{preview, static_cast<size_t>(std::max(previewLength, 0)), kPreviewBytes, false};
    return writeDNGFile(outDir, inName, rawBlock, previewBlock);
}

int DNGlib::writeDNGTree(std::string outDir) {
    if (inputData == nullptr) return err::DngWriteFailed;
    const ReadInputData& in = *inputData;
    const size_t rawBytes = 2 * static_cast<size_t>(std::max(in.rawSize, 0));
    ImageBlock rawBlock{in.rawData.data(), in.rawData.size() * 2, rawBytes, true};
    ImageBlock previewBlock{in.preview.data(), in.preview.size(), kPreviewBytes, false};
    return writeDNGFile(outDir, in.rawName, rawBlock, previewBlock);
}

int DNGlib::writeDNGTree() {
    if (inputData == nullptr) return err::DngWriteFailed;
    return writeDNGTree(inputData->folder);
}

int DNGlib::writeDNGFile(const std::string& outDir, const std::string& inName, const ImageBlock& raw,
                         const ImageBlock& previewBlock) {
    const auto fileSize = static_cast<size_t>(DoFileLayout(static_cast<int>(raw.length)));
    const size_t imageStart = fileSize - raw.length - (withPreview ? kPreviewBytes : 0);
    const std::string name = outputFileName(inName);

    io::AtomicFileWriter out(outDir + name);
    bool ok = out.open();
    if (ok) {
        std::vector<uint8_t> head(header, header + sizeof header);
        if (verbose) std::printf("Writing DNG header...");
        writeSingleTree(head, &ifd0);
        if (withPreview) writeSingleTree(head, &subIfd);
        writeSingleTree(head, &exifIfd);
        // The directories must end exactly where the layout put the images.
        ok = head.size() == imageStart && out.write(head.data(), head.size());
        if (ok && verbose) std::printf("Done!\nWriting image data...");
        if (ok && withPreview) ok = writeBlock(out, previewBlock);
        if (ok) ok = writeBlock(out, raw);
        if (ok) ok = out.commit();
    }
    if (!ok) {
        ErrorHandler errors;
        return errors.PrintError(err::DngWriteFailed, name);
    }
    if (verbose) std::printf("Done!\n");
    return 0;
}
