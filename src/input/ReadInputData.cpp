// Pairing of NAME.JPG, NAME.RAW and NAME.BIA, and the reading of the JPG's EXIF.
#include "input/ReadInputData.h"

#include <cstdio>
#include <limits>

#include "cli/ErrorHandler.h"
#include "io/FileIO.h"

ReadInputData::ReadInputData() = default;
ReadInputData::~ReadInputData() = default;

int ReadInputData::ProcessFile(const std::string& folderArg, const std::string& name, bool verboseArg,
                               bool useBiaArg) {
    verbose = verboseArg;
    useBia = useBiaArg;
    folder = folderArg;  // the caller supplies the trailing separator
    rawName = name + ".RAW";
    biaName = name + ".BIA";
    jpgName = name + ".JPG";
    // The JPG first: a missing or damaged JPG is reported even when the RAW file is missing too.
    const int e = LoadJPGExif();
    if (e != 0) return e;
    return LoadRawFile();
}

int ReadInputData::LoadJPGExif() {
    if (verbose) std::printf("Reading %s...", jpgName.c_str());
    io::InputFile file;
    if (!file.open(folder + jpgName)) return err::JpgNotFound;
    // The reader counts in 32 bits; no camera JPEG comes near that size.
    if (file.length() > std::numeric_limits<unsigned>::max()) return err::ExifDamaged;
    std::vector<uint8_t> jpg(static_cast<size_t>(file.length()));
    // Bytes that could not be read are missing: the reader then finds no end marker.
    jpg.resize(file.readAt(0, jpg.data(), jpg.size()));
    file.close();
    if (exif.parseFrom(jpg.data(), static_cast<unsigned>(jpg.size())) != exifcode::Ok) return err::ExifDamaged;
    if (verbose) std::printf("Done!\n");
    return 0;
}
