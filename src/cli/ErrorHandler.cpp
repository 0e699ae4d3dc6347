/*
 * Turns a numeric error code into a line on standard output, or prints the usage page for the one
 * code that asks for it. The constructor fills a map from code to text, and the printing methods
 * only look codes up in it. Callers can use either PrintError overload, which hands the code back
 * after printing, while ErrorText and UsageText do the output and return 0.
 */
#include "cli/ErrorHandler.h"

#include <cstdio>

// err::Usage has no entry because it is not an error. A code listed twice would silently keep only
// its first text, since a map drops later duplicates.
ErrorHandler::ErrorHandler()
    : errorTexts{
          {err::InputNotFound, "Given input (-i) is not a folder or supported RAW file."},
          {err::NoRawFolder, "No RAW folder defined, automatic path acquisition failed."},
          {err::OutputNotFolder, "Given output folder (-o) does not exist or is no folder."},
          {err::NoRawFiles, "No RAW files found in folder."},
          {err::RawNotFound, "Unable to find RAW file."},
          {err::RawUnreadable, "Unable to read RAW file."},
          {err::RawDamaged, "Damaged RAW file."},
          {err::ExifDamaged, "Damaged EXIF in JPG."},
          {err::JpgNotFound, "Unable to find JPG file."},
          {err::JpgUnreadable, "Unable to read JPG file."},
          {err::LensDbMissing, "Missing lens database file lensdb.ini."},
          {err::LensNotDetected, "Lens could not be detected."},
          {err::SensorDbMissing, "No Sensor database found."},
          {err::TooManyImages, "Too many images for creating sensor level reference."},
          {err::BiaDamaged, "Damaged BIA file."},
          {err::DngDamaged, "Damaged DNG file."},
          {err::DarkfieldFromDng, "Darkfield estimation not possible from DNG file."},
          {err::NotCameraDng, "File was created from RAW+JPG or is not a Leica M8 DNG."},
          {err::DngWriteFailed, "Unable to write DNG file."},
          {err::SensorDbWriteFailed, "Unable to write sensor database sensdb.ini."},
      } {}

ErrorHandler::~ErrorHandler() = default;

int ErrorHandler::UsageText() {
    // The option table keeps fixed columns: name at 0, value at 5, meaning
    // at 19, default at 53.
    static const char* const text =
        "###################\n"
        "# ambertide v1.20 #\n"
        "###################\n"
        "Program converts Leica M8 RAW+JPEG pairs to DNG.\n"
        "\n"
        "Usage: ambertide.exe -par1 val1 -par2 val2 ...\n"
        "\n"
        "Par  [vals]/<opt>  meaning                           {defval}:\n"
        "\n"
        "-i   [folder/file] input                             {path to executable}\n"
        "-o   [folder]      output                            {input folder}\n"
        "-v                 verbose\n"
        "-r                 refresh: overwrite existing DNG\n"
        "-p                 preview image in DNG\n"
        "-b   <val>         blacklevel set                    {val=92}\n"
        "-l   <6bit>        lens exif fix                     {code from exif}\n"
        "-s                 sensor errors fix\n"
        "-sd                sensor darkfield creation\n"
        "-st                sensor test pixel line fix\n"
        "\n"
        "Questions, suggestions and bug reports: see README.md of the source.\n"
        "Free to use and share; provided as is, without any warranty.\n"
        "\n";
    // fputs adds no newline and interprets no % signs, so the text must carry its own line ends.
    std::fputs(text, stdout);
    return 0;
}

// An empty prefix selects the bare format. Code 4 then gives "Error #0004: Given output folder
// ...", and with prefix "A.RAW" the line starts "A.RAW: Error #0004: ".
int ErrorHandler::ErrorText(int code, std::string prefix) {
    // find leaves the map unchanged for an unknown code; operator[] would insert an empty text,
    // and the code would pass as known from then on.
    auto found = errorTexts.find(code);
    if (prefix.empty()) {
        if (found != errorTexts.end())
            std::printf("Error #%04d: %s\n", code, found->second.c_str());
        else
            std::printf("Unknown Error, please contact Author.\n");
    } else {
        if (found != errorTexts.end())
            std::printf("%s: Error #%04d: %s\n", prefix.c_str(), code, found->second.c_str());
        else
            std::printf("%s: Unknown Error, please contact Author.\n", prefix.c_str());
    }
    // 0 is returned for unknown codes too, so the result does not tell whether a text was found.
    return 0;
}

int ErrorHandler::PrintError(int code) {
    if (code == err::Usage)
        UsageText();
    else
        ErrorText(code, "");
    // The code comes back unchanged, so a caller can print and return it in one statement.
    return code;
}

// This overload does not special-case err::Usage: code 1 goes to the table like the others and,
// having no entry there, prints the unknown-error line after the prefix.
int ErrorHandler::PrintError(int code, std::string prefix) {
    ErrorText(code, std::move(prefix));
    return code;
}
