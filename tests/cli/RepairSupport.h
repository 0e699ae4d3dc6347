#pragma once
// Helpers of the repair tests: the camera DNG fixture held once in memory,
// an in-process repair with captured output, and reading a DNG's three
// directories back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Console.h"
#include "cli/ImageRuns.h"
#include "dng/DngFileCheck.h"
#include "tiff/Tags.h"
#include "testdata/CameraDng.h"
#include "support/TestSupport.h"
#include "support/TestThreads.h"
#include "io/FileIO.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

namespace repairtest {

namespace fs = std::filesystem;

// The default camera DNG's bytes, made once per test program.
inline const std::vector<uint8_t>& defaultCameraDng() {
    static const std::vector<uint8_t> bytes = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    return bytes;
}

struct Options {
    bool verbose = false;
    bool lensFix = false;
    bool sensorFix = false;
    bool darkFieldCreate = false;
    bool estimateRows = false;
    bool markOnly = false;
    bool compress = false;
    std::string lensOverride;
    unsigned threads = 1;  // the image's share of the run's threads
};

struct Outcome {
    int result = -1;  // clitest::statusOf
    bool repaired = false;
    std::string out;  // everything printed
};

// Runs the repair branch on folder + name + ".DNG" into outDir, with the
// databases of programDir (sensdb.ini there; the lens database as given),
// and collects what it prints.
inline Outcome repair(const std::string& folder, const std::string& name, const std::string& outDir,
                      const Options& o = {}, const std::string& programDir = "",
                      const LensDatabase* lenses = nullptr) {
    RunConfig cfg;
    cfg.inputDir = folder;
    cfg.outputDir = outDir;
    cfg.verbose = o.verbose;
    cfg.lensFix = o.lensFix;
    cfg.sensorFix = o.sensorFix;
    cfg.darkFieldCreate = o.darkFieldCreate;
    cfg.estimateRows = o.estimateRows;
    cfg.markOnly = o.markOnly;
    cfg.write.compress = o.compress;
    cfg.write.scheduler = testsupport::threads(o.threads);
    cfg.lensOverride = o.lensOverride;
    const LensDatabase noLenses(programDir);
    SensorDatabase sensors(programDir);
    std::string printed;
    Console console(printed);
    Outcome r;
    const ImageEntry entry{folder, name + ".DNG", {}};
    const ImageResult result = runRepair(ImageJob{cfg, entry, lenses ? *lenses : noLenses, sensors, console});
    r.result = clitest::statusOf(result);
    r.repaired = result.isRepaired();
    r.out = printed;
    return r;
}

// A DNG file read back with the tests' own reader: its bytes and three
// directories.
struct ReadBack {
    std::vector<uint8_t> bytes;
    dngcheck::FileDirectory ifd0, subIfd, exifIfd;
    bool ok = false;

    [[nodiscard]] static uint32_t firstLong(const dngcheck::FileDirectory& dir, uint16_t tag) {
        return dngcheck::firstUnsigned(dir, tag).value_or(0xFFFFFFFF);
    }
    // The raw codes of the SubIFD's (single) strip.
    [[nodiscard]] std::vector<uint8_t> rawCodes() const {
        const uint32_t at = firstLong(subIfd, tag::StripOffsets);
        const uint32_t n = firstLong(subIfd, tag::StripByteCounts);
        return io::ByteReader(bytes).bytes(at, n).value_or(std::vector<uint8_t>{});
    }
    [[nodiscard]] std::vector<uint8_t> preview() const {
        const uint32_t at = firstLong(ifd0, tag::StripOffsets);
        return io::ByteReader(bytes).bytes(at, fixtures::kCameraPreviewBytes).value_or(std::vector<uint8_t>{});
    }
};

// Reads the file's IFD0 and the directories it points at. ok when the three
// directories lie inside the file.
inline void readBack(const fs::path& file, ReadBack& r) {
    r.ok = false;
    if (!io::readWholeFile(file.string(), r.bytes)) return;
    const io::ByteReader f(r.bytes);
    r.ifd0 = dngcheck::readDirectory(f, 8);
    const uint32_t subAt = ReadBack::firstLong(r.ifd0, tag::SubIFDs);
    const uint32_t exifAt = ReadBack::firstLong(r.ifd0, tag::ExifIFD);
    if (r.ifd0.entries.empty() || !f.has(subAt, 2) || !f.has(exifAt, 2)) return;
    r.subIfd = dngcheck::readDirectory(f, subAt);
    r.exifIfd = dngcheck::readDirectory(f, exifAt);
    r.ok = !r.subIfd.entries.empty() && !r.exifIfd.entries.empty();
}

inline std::vector<uint8_t> fileBytes(const fs::path& file) {
    std::vector<uint8_t> bytes;
    if (!io::readWholeFile(file.string(), bytes)) bytes.clear();
    return bytes;
}

// The names in a folder.
inline std::vector<std::string> folderNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace repairtest
