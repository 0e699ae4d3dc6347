#pragma once
// Calibration of a camera's column dark levels from one dark frame.
#include <vector>

#include "core/ImageView.h"

// One offset per image column: the column's mean minus the mean of the
// darkest column, so the darkest column gets 0 and no offset is negative.
// Only complete rows that the buffer holds count; without any, every offset
// is 0.
[[nodiscard]] std::vector<float> measureColumnLevels(const ImageView& image);
