// The conversion of one RAW+JPEG pair into a DNG file.
#include "cli/ImageRuns.h"
#include "cli/InputDiscovery.h"
#include "dng/DNGlib.h"
#include "input/ReadInputData.h"

namespace {

// Every image starts from the run's defaults; one image's dark frame never
// changes how the next one is converted.
void resetPerImageValues(RunConfig& cfg) {
    cfg.useBia = false;
    cfg.darkFieldFix = cfg.sensorFix;
    cfg.workBlackLevel = cfg.blackLevel;
}

// The error line of a failed read: RAW errors name the RAW file, JPG errors
// the JPG file, the rest (the dark frame's) stand without a name.
void printReadError(int e, const ReadInputData& record, ErrorHandler& errors) {
    if (e >= err::RawNotFound && e <= err::RawDamaged)
        errors.PrintError(e, record.rawName);
    else if (e >= err::ExifDamaged && e <= err::JpgUnreadable)
        errors.PrintError(e, record.jpgName);
    else
        errors.PrintError(e);
}

// A lens without a code takes the one given with -l, if any.
void applyLensOverride(const RunConfig& cfg, EXIFInfo& exif, ErrorHandler& errors) {
    if (!cfg.lensFix || exif.lensCode != 0) return;
    if (cfg.lensOverride.empty()) {
        errors.PrintError(err::LensNotDetected);  // a warning: the DNG is written without lens data
        return;
    }
    exif.lensCodeBits = cfg.lensOverride;
    exif.lensCode = 1;
}

}  // namespace

int runConversion(RunConfig& cfg, const std::string& name, lensdb& lenses, sensdb& sensors, ErrorHandler& errors) {
    resetPerImageValues(cfg);
    auto* record = new ReadInputData();

    if (cfg.blackLevelSet && isfile((cfg.inputDir + name + ".BIA").c_str())) {
        cfg.useBia = true;
        cfg.darkFieldFix = false;  // the dark frame already removed the dark field
        cfg.workBlackLevel = 0;
    }

    const int e = record->ProcessFile(cfg.inputDir, name, cfg.verbose, cfg.useBia);
    if (e != 0) {
        printReadError(e, *record, errors);
        delete record;
        return 0;
    }

    if (cfg.sensorFix) {
        const int s = runSensorBlock(cfg, record, record->exif.serialNumber, sensors, errors);
        if (s != 0) {
            delete record;
            return s;
        }
    }

    applyLensOverride(cfg, record->exif, errors);

    auto* dng = new DNGlib(record, &lenses, &sensors);
    dng->createDNGTree(cfg.preview, cfg.blackLevelSet, cfg.workBlackLevel, cfg.verbose, cfg.altCalibration,
                       cfg.lensFix);
    // A failed write has printed its own error line; the run goes on.
    if (cfg.outputDir.empty())
        dng->writeDNGTree();
    else
        dng->writeDNGTree(cfg.outputDir);
    delete dng;
    delete record;
    return 0;
}
