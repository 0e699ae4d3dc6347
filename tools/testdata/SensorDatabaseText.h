#pragma once
// The text of a sensdb.ini for the tests and the benchmark: one camera's
// section as a user or a calibration writes it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

// "[camera]", a "Line = v" line for each of lines, then levelCount lines
// "LevelCorrection = " + level(column), column 0 first.
[[nodiscard]] std::string sensorSection(uint32_t camera, const std::vector<int>& lines, int levelCount = 0,
                                        const std::function<std::string(int column)>& level = {});

}  // namespace fixtures
