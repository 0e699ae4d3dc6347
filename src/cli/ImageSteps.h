#pragma once
// The steps that the conversion and the repair share, with their messages.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/ImageJob.h"
#include "core/ImageView.h"
#include "dng/DngLayout.h"
#include "dng/DngWriter.h"
#include "lens/LensChoice.h"
#include "sensor/DarkFieldFix.h"

// An image as the sensor corrections see it.
struct SensorImage {
    ImageView view;
    uint32_t camera = 0;  // the camera's serial number
    uint16_t iso = 0;
};

// The pixel-line repair of the camera's listed segments: nothing without
// segments, a message when they do not come in fours.
void runPixelLineStep(const ImageJob& job, const SensorImage& image, const std::vector<uint16_t>& lines);

// The dark field fix with the camera's levels; a message and false (nothing
// done) without levels.
bool runDarkFieldStep(const ImageJob& job, DarkFieldFix& fix, const SensorImage& image,
                      const std::vector<float>& levels);

// The lens of option -l; error 13 is shown as a warning when the camera
// recognised no lens and no code was given.
LensChoice runLensChoice(const ImageJob& job, bool coded, const std::string& codeText);

// Writes the laid-out file as the job's DNG with its step messages. False
// after printing error 20 (with the file name) when it failed.
bool runDngWrite(const ImageJob& job, const DngLayout& layout, ImageBlock preview, ImageBlock raw);

// Lays out tree and writes it as runDngWrite does, with the width x height
// raw image stored as cfg.write says: as it is, or in lossless JPEG tiles
// (-z). False after printing error 20 when it failed.
bool runDngWrite(const ImageJob& job, const DngTree& tree, ImageBlock preview, ImageBlock raw, uint32_t width,
                 uint32_t height);
