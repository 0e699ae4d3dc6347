#pragma once
// Everything one image's run works with: the run's configuration, the image's
// entry, the two databases and the console its lines go to. The per-image
// branches and their shared steps take the job instead of the pieces.
#include <string>

#include "cli/Console.h"
#include "cli/ImageEntry.h"
#include "cli/RunConfig.h"
#include "codec/LosslessJpeg.h"
#include "core/UninitialisedBuffer.h"
#include "lens/LensDatabase.h"
#include "sensor/FlatDatabase.h"
#include "sensor/SensorDatabase.h"

// The folder the image's DNG goes to: the output folder, and below it the
// image's subfolder. Without -o the output folder is the input folder, so
// the DNG lies beside its input.
[[nodiscard]] inline std::string outputFolderFor(const RunConfig& cfg, const ImageEntry& entry) {
    return cfg.outputDir + entry.subfolder;
}
// NAME.DNG of the image, whatever the case of its input's extension.
[[nodiscard]] inline std::string dngNameFor(const ImageEntry& entry) { return entry.baseName() + ".DNG"; }
// What a worker keeps from image to image, so that a folder's images do not
// each make the system find and clear their large buffers anew.
struct WorkerBuffers {
    SampleBuffer image;         // an image held whole (21 MB)
    codec::TileStreams tiles;   // its tiles' streams with -z
};

// The DNG file an image's run writes.
[[nodiscard]] inline std::string dngPathFor(const RunConfig& cfg, const ImageEntry& entry) {
    return outputFolderFor(cfg, entry) + dngNameFor(entry);
}

struct ImageJob {
    const RunConfig& cfg;
    const ImageEntry& entry;
    const LensDatabase& lenses;
    // The image's own copy of the run's sensor database.
    SensorDatabase& sensors;
    Console& console;
    // The image's DNG exists and stays (no -r), but a calibration (-sd) is
    // still made from the pair: its conversion ends before the writing.
    bool keepsDng = false;
    // The buffers of the worker that runs the image; none: the image gets
    // buffers of its own.
    WorkerBuffers* buffers = nullptr;
    // The run's flat fields (flatdb.ini), read once for the run; none in a
    // run without the flat field's options.
    FlatDatabase* flats = nullptr;

    [[nodiscard]] std::string outputFolder() const { return outputFolderFor(cfg, entry); }
    [[nodiscard]] std::string dngName() const { return dngNameFor(entry); }
    [[nodiscard]] std::string dngPath() const { return dngPathFor(cfg, entry); }
};
