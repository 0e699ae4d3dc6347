#pragma once
// The EXIF record of a JPG: the standard tags the converter carries over and
// the values of the Leica MakerNote. Every field starts at its default
// (empty, 0 or 0/1).
#include <cstdint>
#include <string>
#include <vector>

#include "tiff/Rational.h"

struct ExifRecord {
    // IFD0
    std::string make;
    std::string model;
    uint16_t orientation = 0;
    std::string software;
    // EXIF sub-IFD
    Rational exposureTime;
    uint16_t exposureProgram = 0;
    uint16_t isoSpeedRatings = 0;
    std::vector<uint8_t> exifVersion;
    std::string dateTimeOriginal;
    std::string dateTimeDigitized;
    Rational shutterSpeedValue;   // read as signed
    Rational exposureBiasValue;   // read as signed, denominator 3
    Rational maxApertureValue;
    uint16_t meteringMode = 0;
    uint16_t lightSource = 0;
    uint16_t flash = 0;
    Rational focalLength;
    std::vector<uint8_t> makerNote;
    uint16_t fileSource = 0;
    uint16_t sceneType = 0;
    uint16_t whiteBalance = 0;
    Rational digitalZoomRatio;
    uint16_t focalLengthIn35mmFilm = 0;
    uint16_t sceneCaptureType = 0;
    std::string imageUniqueId;
    // Leica MakerNote
    uint32_t serialNumber = 0;
    uint8_t lensCode = 0;
    std::string lensCodeBits;
    Rational mn0311;  // signed
    Rational mn0312;  // signed
    Rational mn0313;  // signed
    Rational mn0322;
    Rational mn0323;
    Rational mn0324;
};
