#pragma once
// The one way a DNG file is written: a tree with its image blocks, the raw
// image compressed into tiles where asked, laid out and written through an
// atomic writer (a temporary file beside the target, renamed onto it when
// complete, so a failure never leaves a partial DNG behind: a partial file
// would look like a finished conversion to the next run, which skips images
// whose DNG exists).
#include <functional>
#include <optional>
#include <string>

#include "codec/LosslessJpeg.h"
#include "core/Scheduler.h"
#include "dng/DngTree.h"

// How the raw image is stored: as it is (the default), or in lossless JPEG
// tiles encoded on the threads of the run's scheduler (none: on the
// writing thread alone), which also do the image's other steps.
struct DngWriteOptions {
    bool compress = false;  // -z
    Scheduler* scheduler = nullptr;
    // The tile streams of the image that the same worker wrote before,
    // whose memory the tiles reuse; given back with this image's streams
    // once the file is written. None: the tiles get memory of their own.
    codec::TileStreams* tileRoom = nullptr;
};

// The stages of writing one file, in their order. Compress happens only
// with DngWriteOptions::compress; Open makes the temporary file.
enum class DngWriteStage { Compress, Open, Directories, Images };

// A write that failed: at which stage, and the system's words for why (empty
// when the system gave none, as for a compression that failed), or the
// failure of the input that a streamed strip is read from.
struct DngWriteFailure {
    DngWriteStage stage = DngWriteStage::Open;
    std::string reason;
    std::optional<Failure> input;
    // The run was asked to stop and the file was abandoned (io/StopRequest.h).
    bool interrupted = false;
};

// Told as each stage begins and when it is done, so that the caller can
// report each; either may be empty.
struct DngWriteProgress {
    std::function<void(DngWriteStage)> begun;
    std::function<void(DngWriteStage)> done;
};

// Writes tree with its blocks as path. With options.compress the raw mosaic
// strip (StripData::rawMosaic or StreamedStrip::rawMosaic, which is then read
// whole) goes into lossless JPEG tiles first; the
// width and height are the directory's. When the tiles would not make the
// file smaller, the file is written as without compress, byte for byte. Returns the stage that failed and why, or
// nothing when the file is complete under its name. After a failure nothing
// is left under the target's name or beside it, and a file that was there
// stays as it was. A stop request abandons the file at the next block; a
// file whose every byte is written is finished.
[[nodiscard]] std::optional<DngWriteFailure> writeDng(const std::string& path, DngTree tree,
                                                      const DngWriteOptions& options,
                                                      const DngWriteProgress& progress = {});
