#pragma once
// What can go wrong, as the numbers the program prints, and the one table of
// their texts. Readers, builders and writers return a Failure (the error and
// the file it concerns); only the command line prints it.
#include <optional>
#include <string>
#include <utility>

enum class ErrorCode : int {
    Usage = 1,  // not an error: the run ends with the usage text
    InputNotFound = 2,
    NoRawFolder = 3,
    OutputNotFolder = 4,
    NoRawFiles = 5,
    RawNotFound = 6,
    RawUnreadable = 7,
    RawDamaged = 8,
    ExifDamaged = 9,
    JpgNotFound = 10,
    JpgUnreadable = 11,
    LensDbMissing = 12,
    LensNotDetected = 13,
    SensorDbMissing = 14,
    TooManyImages = 15,
    BiaDamaged = 16,
    DngDamaged = 17,
    DarkfieldFromDng = 18,
    NotCameraDng = 19,
    DngWriteFailed = 20,
    SensorDbWriteFailed = 21,
    BadBlackLevel = 22,
    BadLensCode = 23,
    NotDarkFrame = 24,
    FolderUnreadable = 25,
    OutputFolderNotMade = 26,
    WouldReplacePicture = 27,
    // The flat field's errors (-fd), numbered from the top of the range
    // down, so that other errors can be added below them.
    FlatLensUncoded = 36,
    FlatDbWriteFailed = 37,
    NotFlatField = 38,
    TooManyFlatImages = 39,
};

[[nodiscard]] constexpr int errorNumber(ErrorCode code) { return static_cast<int>(code); }

struct ErrorTextEntry {
    ErrorCode code;
    const char* text;
};

inline constexpr ErrorTextEntry kErrorTexts[] = {
    {ErrorCode::InputNotFound, "Given input (-i) is not a folder or supported RAW file."},
    {ErrorCode::NoRawFolder, "No RAW folder defined, automatic path acquisition failed."},
    {ErrorCode::OutputNotFolder, "Given output folder (-o) does not exist or is no folder."},
    {ErrorCode::NoRawFiles, "No RAW files found in folder."},
    {ErrorCode::RawNotFound, "Unable to find RAW file."},
    {ErrorCode::RawUnreadable, "Unable to read RAW file."},
    {ErrorCode::RawDamaged, "Damaged RAW file."},
    {ErrorCode::ExifDamaged, "Damaged EXIF in JPG."},
    {ErrorCode::JpgNotFound, "Unable to find JPG file."},
    {ErrorCode::JpgUnreadable, "Unable to read JPG file."},
    {ErrorCode::LensDbMissing, "Missing lens database file lensdb.ini."},
    {ErrorCode::LensNotDetected, "Lens could not be detected."},
    {ErrorCode::SensorDbMissing, "No Sensor database found."},
    {ErrorCode::TooManyImages, "Too many images for creating sensor level reference."},
    {ErrorCode::BiaDamaged, "Damaged BIA file."},
    {ErrorCode::DngDamaged, "Damaged DNG file."},
    {ErrorCode::DarkfieldFromDng, "Darkfield estimation not possible from DNG file."},
    {ErrorCode::NotCameraDng, "File was created from RAW+JPG or is not a Leica M8 DNG."},
    {ErrorCode::DngWriteFailed, "Unable to write DNG file."},
    {ErrorCode::SensorDbWriteFailed, "Unable to write sensor database sensdb.ini."},
    {ErrorCode::BadBlackLevel, "Black level must be a whole number from 0 to 16383."},
    {ErrorCode::BadLensCode, "Lens code must be six digits 0 or 1, for example 000110."},
    {ErrorCode::NotDarkFrame, "Image is not a dark frame; sensor database not changed."},
    {ErrorCode::FolderUnreadable, "Unable to read folder."},
    {ErrorCode::OutputFolderNotMade, "Unable to create output folder."},
    {ErrorCode::WouldReplacePicture, "DNG file would replace another picture."},
    {ErrorCode::FlatLensUncoded, "Lens without a code: give its code with -l CODE for a flat field."},
    {ErrorCode::FlatDbWriteFailed, "Unable to write flat field database flatdb.ini."},
    {ErrorCode::NotFlatField, "Image is not a flat field; flatdb.ini not changed."},
    {ErrorCode::TooManyFlatImages, "Too many images for creating a flat field."},
};

// The text of an error, or null for a number without one (the usage).
[[nodiscard]] constexpr const char* errorText(ErrorCode code) {
    for (const ErrorTextEntry& entry : kErrorTexts)
        if (entry.code == code) return entry.text;
    return nullptr;
}

// A step that failed: the error, the file it names (empty: none) and, when
// the system refused (a read that failed), the system's words for why.
struct Failure {
    Failure() = default;
    Failure(ErrorCode failed, std::string named = {}, std::string why = {})  // NOLINT: implicit on purpose
        : code(failed), file(std::move(named)), reason(std::move(why)) {}

    ErrorCode code = ErrorCode::Usage;
    std::string file;
    std::string reason;
};

// The result of a step that produces nothing but can fail.
using MaybeFailure = std::optional<Failure>;

// A value, or the failure that kept it from being made.
template <class T>
class Expected {
public:
    Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    Expected(Failure failure) : failure_(std::move(failure)) {}  // NOLINT

    [[nodiscard]] bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] T& operator*() { return *value_; }
    [[nodiscard]] const T& operator*() const { return *value_; }
    [[nodiscard]] T* operator->() { return &*value_; }
    [[nodiscard]] const T* operator->() const { return &*value_; }
    [[nodiscard]] const Failure& failure() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};
