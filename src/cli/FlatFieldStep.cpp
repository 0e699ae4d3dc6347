/*
 * Saves the flat field measured from a flat frame as a database entry with a picture beside the
 * DNG, and picks a saved entry for other images. Both ways go by the camera, lens and f-number
 * that flatFieldShot puts together, so an entry is found again by the key it was saved under. A
 * caller that measures while it writes rows asks flatFieldCalibrationMayRun first and hands the
 * finished measurement to saveFlatFieldCalibration; runFlatFieldCalibration does both around a
 * measurement of its own. A calibration's refusals go to the console and into the ImageResult,
 * those of the choice to the console alone. Saving and choosing need job.flats to be set.
 */
#include "cli/FlatFieldStep.h"

#include <cmath>
#include <cstdio>

#include "cli/FlatFieldPicture.h"
#include "cli/ImageSteps.h"
#include "codec/PngEncoder.h"
#include "io/FileIO.h"
#include "io/FileSystem.h"
#include "lens/ApertureMath.h"

namespace {

constexpr const char* kNoLensCode = "000000";

// "lens 000011 (Elmarit-M 28mm f/2.8 (III))", or without the name where
// the lens database has none.
std::string lensWords(const ImageJob& job, const std::string& code) {
    const Lens* lens = job.lenses.find(code);
    std::string name;
    if (lens != nullptr) {
        name = lens->maker;
        // The space goes in only between two non-empty parts, so a lens with just a maker or just
        // a model gets no stray blank.
        if (!name.empty() && !lens->model.empty()) name += ' ';
        name += lens->model;
    }
    return "lens " + code + (name.empty() ? std::string() : " (" + name + ")");
}

// "top left" as the line of the saved flat field has it.
std::string summaryWords(const FlatFieldGrid& grid) {
    const FlatFieldSummary summary = summariseFlatField(grid);
    char text[160];
    std::snprintf(text, sizeof text, "corners %.1f EV, largest colour shift %.2f (%s) at the %s", summary.cornersEv,
                  summary.colourShift, summary.pair, summary.where);
    return text;
}

// Writes NAME.flatfield.png beside the DNG; the words that name it in the
// saved line (" Picture: FILE."), or why it is not there.
std::string writeFlatFieldPicture(const ImageJob& job, const FlatFieldGrid& grid) {
    const std::string path = job.outputFolder() + flatFieldPictureName(job.entry);
    const FlatFieldPicture picture(grid);
    const std::vector<uint8_t> png =
        codec::encodePng(FlatFieldPicture::width(), FlatFieldPicture::height(),
                         [&](uint32_t y, uint8_t* pixels) { picture.row(y, pixels); });
    // An empty png skips the write, so this preset reason is the one printed; a write that fails
    // is given reason to put its own words there.
    std::string reason = "out of memory";
    if (!png.empty() && io::writeFileAtomically(path, png.data(), png.size(), &reason))
        return " Picture: " + path + ".";
    return " The picture " + path + " could not be written: " + reason + ".";
}

}  // namespace

std::string flatFieldPictureName(const ImageEntry& entry) { return entry.baseName() + ".flatfield.png"; }

FlatFieldShot flatFieldShot(const ImageJob& job, uint32_t camera, unsigned lensCode, const std::string& codeText,
                            int32_t estimate) {
    FlatFieldShot shot;
    shot.camera = camera;
    // The camera's code wins over -l CODE. The number decides and the text is stored, so the two
    // must belong to the same lens.
    if (lensCode != 0) {
        shot.lens = codeText;
        shot.lensKnown = true;
    } else if (job.cfg.lensFix && !job.cfg.lensOverride.empty()) {
        shot.lens = job.cfg.lensOverride;
        shot.lensKnown = true;
    } else {
        // lensKnown stays false here: a choice still looks for entries under this code, but a
        // calibration is refused.
        shot.lens = kNoLensCode;
    }
    int32_t stop = estimate;
    // Without a known lens, or when no nearest stop comes back, the camera's estimate stands.
    if (const Lens* lens = job.lenses.find(shot.lens))
        stop = nearestApertureStop(lens->apertures, estimate).value_or(estimate);
    // Dividing by a double keeps the fraction of the 16.16 value: 183501 gives about 2.8, where
    // whole numbers would give 2.
    shot.fNumber = stop / 65536.0;
    return shot;
}

bool flatFieldCalibrationMayRun(const ImageJob& job, const FlatFieldShot& shot, ImageResult& result) {
    Console& console = job.console;
    // Checked before the lens, because it ends the whole run: the count is the same for each
    // image, so the later ones would be refused too. A missing lens code is noted for this image
    // alone.
    if (job.cfg.images.size() != 1) {
        console.error(ErrorCode::TooManyFlatImages);
        // What to give instead, with the run's first image as the example.
        console.printf("-fd measures one flat frame: name that one image (-i %s%s).\n", job.entry.folder.c_str(),
                       job.entry.baseName().c_str());
        result.endRun(ErrorCode::TooManyFlatImages);
        return false;
    }
    // Uncoded lenses all carry the same code, so an entry saved under it would later be applied to
    // a different uncoded lens on that camera.
    if (!shot.lensKnown) {
        console.error(ErrorCode::FlatLensUncoded, job.entry.name);
        result.calibrationNotSaved(ErrorCode::FlatLensUncoded);
        return false;
    }
    return true;
}

std::optional<FlatFieldGrid> runFlatFieldCalibration(const ImageJob& job, const FlatFieldShot& shot,
                                                     const FlatFieldImage& image, ImageResult& result) {
    // Asked before measuring, so that a refused image costs no measurement.
    if (!flatFieldCalibrationMayRun(job, shot, result)) return std::nullopt;
    job.console.step(job.cfg.verbose, "Measuring flat field...");
    FlatFieldMeasurement measured =
        measureFlatField(image.view, image.kind, image.black, image.white, job.cfg.write.scheduler);
    job.console.step(job.cfg.verbose, "Done!\n");
    return saveFlatFieldCalibration(job, shot, std::move(measured), result);
}

std::optional<FlatFieldGrid> saveFlatFieldCalibration(const ImageJob& job, const FlatFieldShot& shot,
                                                      FlatFieldMeasurement measured, ImageResult& result) {
    Console& console = job.console;
    if (!measured.grid) {
        console.error(ErrorCode::NotFlatField, job.entry.name, measured.refusal);
        result.calibrationNotSaved(ErrorCode::NotFlatField);
        return std::nullopt;
    }
    // The f-number is kept to one decimal: 3.3636 becomes 33.636, then 34, then 3.4. The shot
    // keeps its unrounded value.
    FlatFieldEntry entry{shot.camera, shot.lens, std::round(shot.fNumber * 10) / 10, *measured.grid};
    // Saved under the database's lock, so that calibrations of other lenses
    // made at the same time all survive; a save that failed leaves the file
    // as it was and names the file and the reason.
    const db::SaveResult saved = job.flats->saveEntry(entry, lockWaitLine(console));
    if (!saved) {
        console.error(ErrorCode::FlatDbWriteFailed, "",
                      saved.file.empty() ? saved.reason : saved.file + ": " + saved.reason);
        result.calibrationNotSaved(ErrorCode::FlatDbWriteFailed);
        return std::nullopt;
    }
    // Drawn only once the entry is saved. A picture that fails changes the words of the saved
    // line, and the calibration still counts as saved.
    const std::string picture = writeFlatFieldPicture(job, entry.grid);
    console.printf("Flat field saved to %s: camera %u, %s, %s: %s.%s\n", job.flats->databaseFile().saveFile().c_str(),
                   shot.camera,
                   lensWords(job, shot.lens).c_str(), fNumberText(entry.fNumber).c_str(),
                   summaryWords(entry.grid).c_str(), picture.c_str());
    result.calibrationSaved();
    // A plain return of a member would copy the grid. The move comes last, after the picture and
    // the summary have read it.
    return std::move(entry.grid);
}

std::optional<FlatFieldGrid> runFlatFieldChoice(const ImageJob& job, const FlatFieldShot& shot) {
    Console& console = job.console;
    FlatDatabase& flats = *job.flats;
    const DatabaseLoad status = flats.loadOnce();
    const db::DatabaseFile& file = flats.databaseFile();
    // An unreadable status with no file there is not reported here: it goes on to the search
    // below, which then says where the file was looked for.
    if (status == DatabaseLoad::Unreadable && io::exists(file.file())) {
        console.printf("%s is there but cannot be read; the image is written without a flat field.\n",
                       file.file().c_str());
        return std::nullopt;
    }
    if (status == DatabaseLoad::TooLarge) {
        reportDatabaseTooLarge(console, file);
        return std::nullopt;
    }
    const FlatFieldEntries found = flats.entriesOf(shot.camera, shot.lens);
    // A fault rules out the file's entries even if some were found, so it is checked before the
    // nearest one is picked.
    if (!found.fault.empty()) {
        console.printf("%s cannot be used: %s; the image is written without a flat field.\n", file.file().c_str(),
                       found.fault.c_str());
        return std::nullopt;
    }
    const FlatFieldEntry* entry = nearestFlatFieldEntry(found.entries, shot.fNumber);
    if (entry == nullptr) {
        console.printf("No flat field for lens %s of camera No.%u.\n", shot.lens.c_str(), shot.camera);
        // The places searched are named only when there is no file at all; with a loaded database
        // the line above says enough.
        if (status != DatabaseLoad::Loaded && !io::exists(file.file()))
            console.printf("%s was looked for in %s; -fd on a flat frame makes it.\n", file.kind().fileName,
                           searchedPlaces(file).c_str());
        return std::nullopt;
    }
    // Both f-numbers are shown because the nearest entry may have been measured at another stop
    // than the image's.
    console.step(job.cfg.verbose, "Flat field of lens " + shot.lens + " at " + fNumberText(entry->fNumber) +
                                      " (image at " + fNumberText(shot.fNumber) + ").\n");
    // Returned as a copy, so the caller's grid does not depend on the local list of entries.
    return entry->grid;
}
