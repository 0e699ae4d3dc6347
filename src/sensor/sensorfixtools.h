#pragma once
// The corrections applied to a raw mosaic: pixel-line repair and dark field fix.
#include <cstdint>
#include <vector>

class ReadInputData;
class sensdb;

class sensorfixtools {
public:
    sensorfixtools();
    ~sensorfixtools();

    int fixPixelLine(uint32_t camera, std::vector<uint16_t>* image, int width, int height, sensdb* db,
                     bool markOnly);
    int fixPixelLine(ReadInputData* record, sensdb* db, bool markOnly);
    int interp(uint16_t* pixel, int x, int y, int width, int height);

    int fixBlackLevels(uint32_t camera, std::vector<uint16_t>* image, uint16_t iso, int width, int height,
                       int pixelCount, sensdb* db, bool estimateRows);
    int fixBlackLevels(ReadInputData* record, sensdb* db, bool estimateRows);
};
