#pragma once
// The text of sensdb.ini as the program reads it: how a section's name
// becomes a camera number and a value's text a number, and the values of
// cameras read from the file's text (db/IniText.h).
//
// A run needs the values of the cameras of its images only, yet a file may
// hold hundreds of bodies of some 4000 lines each: readCameraSections with
// one camera reads the lines of that camera's sections only, and only looks
// at where the others begin and end. Every section whose name stands for the
// camera counts, its lines in file order.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

struct CameraCorrections {
    std::vector<uint16_t> lines;         // segments: column, first row, column, end row
    std::vector<float> levelCorrection;  // dark-level offset per RAW-frame column
};

// The key of cameras that a section name stands for: its leading integer
// (leading blanks, sign, digits; anything else ends the number, and there is
// none in an empty name, the place of keys before the first section: 0).
// Camera numbers of 2^31 and more are stored as negative names, and wrap
// back to the same key.
[[nodiscard]] int cameraKeyOf(std::string_view sectionName);

// A LevelCorrection value: the number of the text (db::decimalValue),
// narrowed to float; beyond the float range an infinity of its sign rather
// than an undefined conversion.
[[nodiscard]] float levelValue(std::string_view text);

// A Line value: the text's leading integer, kept in 16 bits.
[[nodiscard]] uint16_t lineValue(std::string_view text);

// Reads the cameras of a file's content into cameras: every camera with a
// section that has at least one line (only camera, when given), its values
// replacing those cameras held.
void readCameraSections(const std::vector<uint8_t>& content, std::optional<int> camera,
                        std::map<int, CameraCorrections>& cameras);
