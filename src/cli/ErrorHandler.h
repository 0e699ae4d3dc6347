#pragma once
// The numbered error table, the two error line formats and the usage text.
#include <cstdint>
#include <map>
#include <string>

// Error numbers (1 is not an error: it asks for the usage text).
namespace err {
constexpr int Usage = 1;
constexpr int InputNotFound = 2;        // "Given input (-i) is not a folder or supported RAW file."
constexpr int NoRawFolder = 3;
constexpr int OutputNotFolder = 4;
constexpr int NoRawFiles = 5;
constexpr int RawNotFound = 6;
constexpr int RawUnreadable = 7;
constexpr int RawDamaged = 8;
constexpr int ExifDamaged = 9;
constexpr int JpgNotFound = 10;
constexpr int JpgUnreadable = 11;
constexpr int LensDbMissing = 12;
constexpr int LensNotDetected = 13;
constexpr int SensorDbMissing = 14;
constexpr int TooManyImages = 15;
constexpr int BiaDamaged = 16;
constexpr int DngDamaged = 17;
constexpr int DarkfieldFromDng = 18;
constexpr int NotCameraDng = 19;
constexpr int DngWriteFailed = 20;     // "Unable to write DNG file."
constexpr int SensorDbWriteFailed = 21; // "Unable to write sensor database sensdb.ini."
}  // namespace err

class ErrorHandler {
public:
    ErrorHandler();
    ~ErrorHandler();

    int UsageText();
    int ErrorText(int code, std::string prefix);
    int PrintError(int code);
    int PrintError(int code, std::string prefix);

    std::map<int32_t, std::string> errorTexts;
};
