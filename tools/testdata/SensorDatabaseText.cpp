/*
 * Builds the section as newline-terminated lines in one string.
 */
#include "testdata/SensorDatabaseText.h"

namespace fixtures {

std::string sensorSection(uint32_t camera, const std::vector<int>& lines, int levelCount,
                          const std::function<std::string(int column)>& level) {
    std::string text = "[" + std::to_string(camera) + "]\n";
    for (int line : lines) text += "Line = " + std::to_string(line) + "\n";
    // level is called only here, so it may stay empty while levelCount is 0.
    for (int x = 0; x < levelCount; ++x) text += "LevelCorrection = " + level(x) + "\n";
    return text;
}

}  // namespace fixtures
