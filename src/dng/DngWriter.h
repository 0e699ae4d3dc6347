#pragma once
// The writing of a laid-out DNG file through an atomic writer: a temporary
// file beside the target, renamed onto it when complete, so a failure never
// leaves a partial DNG behind (a partial file would look like a finished
// conversion to the next run, which skips images whose DNG exists).
#include <cstddef>
#include <cstdint>
#include <string>

#include "dng/DngLayout.h"
#include "dng/RawTiles.h"
#include "io/FileIO.h"

// One image block: the bytes at hand and the length the file reserves for it
// (missing bytes are written as zeros, extra bytes are not written).
// samples16 marks 16-bit host-order samples, which go into the file least
// significant byte first.
struct ImageBlock {
    const void* data = nullptr;
    size_t available = 0;
    size_t length = 0;
    bool samples16 = false;
};

// How the raw image is stored: as it is (the default), or in lossless JPEG
// tiles encoded on threadCount threads, the image's share of the run's
// thread budget (cli/ThreadBudget.h).
struct DngWriteOptions {
    bool compress = false;  // -z
    unsigned threadCount = 1;
};

// The steps of writing one file, so that the caller can report each:
// open(), writeDirectories(), then writeImages(), which also completes the
// file. A step fails once an earlier one failed; nothing is then left under
// the target's name or beside it.
class DngWriter {
public:
    DngWriter(const std::string& path, const DngLayout& layout, ImageBlock preview, ImageBlock raw);
    // The raw image in the tiles the layout was made for.
    DngWriter(const std::string& path, const DngLayout& layout, ImageBlock preview, const RawTiles& tiles);

    [[nodiscard]] bool open();
    [[nodiscard]] bool writeDirectories();
    [[nodiscard]] bool writeImages();

private:
    io::AtomicFileWriter out_;
    const DngLayout& layout_;
    ImageBlock preview_;
    ImageBlock raw_;
    const RawTiles* tiles_ = nullptr;
    bool ok_ = true;
};
