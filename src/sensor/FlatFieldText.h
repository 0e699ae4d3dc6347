#pragma once
// The text of flatdb.ini: one section for each camera, lens and f-number,
// with the grid and its gains as plain numbers, for example
//
//   [3106091 000011 f/2.8]
//   Camera = 3106091
//   Lens = 000011
//   FNumber = 2.8
//   Rows = 23
//   Columns = 33
//   Red = 1.8113 1.7688 ... (Columns gains: one line for each row of the grid)
//   GreenRed = ...          (the green pixels of the red rows)
//   GreenBlue = ...         (the green pixels of the blue rows)
//   Blue = ...
//
// A section is an entry when it has a Camera line; any other section is
// kept as it is when an entry is saved. Keys are matched exactly, case
// included. A number is plain decimal notation.
#include <cstdint>
#include <string>
#include <vector>

#include "sensor/FlatField.h"

struct FlatFieldEntry {
    uint32_t camera = 0;   // the camera's serial number
    std::string lens;      // the lens code, six characters 0 or 1
    double fNumber = 0;    // the f-number: 2.8 for f/2.8
    FlatFieldGrid grid;
};

// The section of an entry: "3106091 000011 f/2.8".
[[nodiscard]] std::string flatFieldSectionName(const FlatFieldEntry& entry);
// "f/2.8", "f/11": the f-number as the lines of the program write it.
[[nodiscard]] std::string fNumberText(double fNumber);

// The entries of camera and lens in content (a whole flatdb.ini), every
// f-number, in file order; or, in fault, why they cannot be used (one of
// those entries is damaged: a count that does not
// match, a value that is no number, a gain outside 0.5..8, a grid of fewer
// than 2 x 2 points), naming the section.
struct FlatFieldEntries {
    std::vector<FlatFieldEntry> entries;
    std::string fault;
};
[[nodiscard]] FlatFieldEntries readFlatFieldEntries(const std::vector<uint8_t>& content, uint32_t camera,
                                                    const std::string& lens);

// Of entries, the one whose f-number is nearest to fNumber in stops (of two
// as near the larger f-number); null for none.
[[nodiscard]] const FlatFieldEntry* nearestFlatFieldEntry(const std::vector<FlatFieldEntry>& entries, double fNumber);

// The text of content (a whole flatdb.ini, or nothing) with entry in it:
// an entry of the same camera, lens and f-number is replaced, every other
// section kept with its lines.
[[nodiscard]] std::string flatFieldTextWith(const std::vector<uint8_t>& content, const FlatFieldEntry& entry);
