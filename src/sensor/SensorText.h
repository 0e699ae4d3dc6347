#pragma once
// The text of sensdb.ini as the program reads it: how a section's name
// becomes a camera number and a value's text a number, and the values of one
// camera found straight in the file's text.
//
// A run needs the values of the cameras of its images only, yet a file may
// hold hundreds of bodies of some 4000 lines each. The INI library builds a
// model of every line of every section; scanCameraCorrections reads the
// lines of the one camera's sections and only looks at where the others
// begin and end, with the library's own rules for lines, comments, spaces
// and sections, so that it gives exactly what a load through the library
// gives. The library stays the reader for writing the file (-sd) and for
// the texts whose reading it treats in a way of its own.
#include <cstdint>
#include <optional>
#include <vector>

#include "sensor/SensorDatabase.h"

// The key of cameras that a section name stands for: its leading integer as
// atoi reads it (leading blanks, sign, digits; anything else ends the
// number, and there is none in an empty name, the place of keys before the
// first section: 0). Camera numbers of 2^31 and more are stored as negative
// names, and wrap back to the same key.
[[nodiscard]] int cameraKeyOf(const char* sectionName);

// A LevelCorrection value: atof of the text, narrowed to float; beyond the
// float range an infinity of its sign rather than an undefined conversion.
[[nodiscard]] float levelValue(const char* text);

// A Line value: the text's leading integer, kept in 16 bits.
[[nodiscard]] uint16_t lineValue(const char* text);

// The values of camera (a key of cameras) in a file's content, as a load
// of the whole content through the library gives them (none when no
// section names the camera). Nothing when the content holds what the
// library reads in a way of its own: a section line that lacks its closing
// bracket, or two differently named sections that both name the camera, of
// which the library keeps the one it happens to list last. The caller then
// loads the content through the library.
[[nodiscard]] std::optional<CameraCorrections> scanCameraCorrections(const std::vector<uint8_t>& content,
                                                                     int camera);
