#pragma once
// Which of the camera's images a sensor correction works on. The sensor
// database lists its columns and rows in the 3968 x 2646 frame of a RAW
// file; the raw image of a camera DNG is a 3920-column cut of that frame, so
// its coordinates are shifted before they are used on it. The caller knows
// which one it has read and says so; no correction guesses it from a size.
enum class FrameKind {
    RawFrame,   // the image read from a RAW file
    CameraDng,  // the raw image of a DNG the camera wrote
};
