#pragma once
// Calibration of a camera's column dark levels from one dark frame.
#include <vector>

#include "core/ImageView.h"

// One offset per image column: the column's mean minus the mean of the
// darkest column, so the darkest column gets 0 and no offset is negative.
// Only complete rows that the buffer holds count; without any, every offset
// is 0.
[[nodiscard]] std::vector<float> measureColumnLevels(const ImageView& image);

// A calibration is only taken from a dark frame (an exposure with the lens
// capped), since the column means of a picture are its scene, not the
// sensor's dark levels. The rule: at most 1% of the samples lie above one
// eighth of the 14-bit range (2048). Measured on the synthetic files of the
// tests: a dark frame at base ISO (levels 400 to 449) has none above it, a
// lit scene (levels 495 to 16383, median 2768) has 65% above it. The dark
// level of a real body at base ISO is near 92, far below the bound, with
// room for hot pixels and noise. Only complete rows that the buffer holds
// count; an image without any is not a dark frame.
[[nodiscard]] bool isDarkFrame(const ImageView& image);
