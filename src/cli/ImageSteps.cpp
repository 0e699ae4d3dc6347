#include "cli/ImageSteps.h"

#include <utility>

#include "io/FileSystem.h"
#include "sensor/PixelLineFix.h"

bool pixelLineStepRuns(const std::vector<uint16_t>& lines) { return !lines.empty() && lines.size() % 4 == 0; }

void runPixelLineStep(const ImageJob& job, const SensorImage& image, const std::vector<uint16_t>& lines) {
    // A segment that is not vertical ends the repair of the list silently.
    runPixelLineStep(job, image.camera, lines,
                     [&] { static_cast<void>(fixPixelLine(image.view, image.kind, lines, job.cfg.markOnly)); });
}

void runPixelLineStep(const ImageJob& job, uint32_t camera, const std::vector<uint16_t>& lines,
                      const std::function<void()>& fix) {
    // Said as for the dark field: -s or -st must not pass for a repair that
    // had nothing to repair.
    if (lines.empty()) {
        job.console.printf("No pixel lines listed for camera No.%u.\n", camera);
        return;
    }
    if (lines.size() % 4 != 0) {
        job.console.printf("No pixel error correction values available for camera No.%u.\n", camera);
        return;
    }
    job.console.step(job.cfg.verbose, "Fixing pixel errors...");
    fix();
    job.console.step(job.cfg.verbose, "Done!\n");
}

DarkFieldStepResult runDarkFieldStep(const ImageJob& job, DarkFieldFix& fix, const SensorImage& image,
                                     const std::vector<float>& levels, const DarkFieldRowSteps& steps) {
    return runDarkFieldStep(job, image.camera, levels, [&] {
        return fix.apply(image.view, image.kind, levels, image.iso, job.cfg.estimateRows, steps);
    });
}

DarkFieldStepResult runDarkFieldStep(const ImageJob& job, uint32_t camera, const std::vector<float>& levels,
                                     const std::function<bool()>& fix) {
    if (levels.empty()) {
        job.console.printf("No dark field correction values available for camera No.%u.\n", camera);
        return {};
    }
    job.console.step(job.cfg.verbose, "Fixing sensor dark field...");
    const bool rowsWorked = fix();
    job.console.step(job.cfg.verbose, "Done!\n");
    return {true, rowsWorked};
}

void reportDatabaseTooLarge(Console& console, const db::DatabaseFile& database) {
    console.printf("%s is larger than %u MiB, the most a %s database may have; it was not read.\n",
                   database.file().c_str(), static_cast<unsigned>(database.kind().maxBytes / (1024 * 1024)),
                   database.kind().what);
}

std::string searchedPlaces(const db::DatabaseFile& database) {
    std::string places;
    for (size_t i = 0; i < database.searchedFolders().size(); ++i)
        places += (i == 0 ? "" : " and in ") + database.searchedFolders()[i];
    if (places.empty()) places = database.file().substr(0, io::folderPartLength(database.file()));
    return places;
}

db::LockWaiting lockWaitLine(Console& console) {
    return [&console](const std::string& lockFile, double seconds) {
        console.printf("%s is held by another calibration; waiting up to %s for it to finish.\n", lockFile.c_str(),
                       db::secondsText(seconds).c_str());
        console.flush();
    };
}

void runLensDatabaseLoad(Console& console, LensDatabase& lenses) {
    if (lenses.load() == DatabaseLoad::TooLarge) reportDatabaseTooLarge(console, lenses.databaseFile());
}

void reportSensorDatabaseMissing(const ImageJob& job, DatabaseLoad status) {
    Console& console = job.console;
    const db::DatabaseFile& sensors = job.sensors.databaseFile();
    console.error(ErrorCode::SensorDbMissing);
    if (status == DatabaseLoad::TooLarge) {
        reportDatabaseTooLarge(console, sensors);
    } else if (io::exists(sensors.file())) {
        console.printf("%s is there but cannot be read.\n", sensors.file().c_str());
    } else {
        console.printf("%s was looked for in %s; -sd on a dark frame makes it.\n", sensors.kind().fileName,
                       searchedPlaces(sensors).c_str());
    }
}

namespace {

// What -v tells of the lens: the code read (or given) and what the database
// holds for it.
std::string lensLine(const LensChoice& choice) {
    const std::string start = "Lens code " + choice.code;
    if (choice.lens == nullptr) return start + " is not in lensdb.ini.\n";
    std::string name = choice.lens->maker;
    if (!name.empty() && !choice.lens->model.empty()) name += ' ';
    name += choice.lens->model;
    if (name.empty()) return start + " is in lensdb.ini without a name.\n";
    // A model such as "Tri-Elmar-M 16-18-21mm f/4 ASPH." ends the sentence itself.
    return start + ": " + name + (name.back() == '.' ? "\n" : ".\n");
}

}  // namespace

LensChoice runLensChoice(const ImageJob& job, bool coded, const std::string& codeText) {
    const LensChoice choice =
        chooseLens(job.lenses, coded, codeText, LensOptions{job.cfg.lensFix, job.cfg.lensOverride});
    // A warning: the DNG is written without lens data.
    if (choice.notDetected) job.console.error(ErrorCode::LensNotDetected);
    if (choice.wanted) job.console.step(job.cfg.verbose, lensLine(choice));
    return choice;
}

namespace {

// The write stages' messages with -v.
DngWriteProgress writeMessages(Console& console, bool verbose) {
    DngWriteProgress progress;
    progress.begun = [&console, verbose](DngWriteStage stage) {
        if (stage == DngWriteStage::Compress) console.step(verbose, "Compressing image data...");
        if (stage == DngWriteStage::Directories) console.step(verbose, "Writing DNG header...");
        if (stage == DngWriteStage::Images) console.step(verbose, "Writing image data...");
    };
    progress.done = [&console, verbose](DngWriteStage stage) {
        if (stage != DngWriteStage::Open) console.step(verbose, "Done!\n");
    };
    return progress;
}

}  // namespace

void runDngWrite(const ImageJob& job, DngTree tree, ImageResult& result) {
    Console& console = job.console;
    DngWriteOptions write = job.cfg.write;
    if (job.buffers != nullptr) write.tileRoom = &job.buffers->tiles;
    const auto failed = writeDng(job.dngPath(), std::move(tree), write, writeMessages(console, job.cfg.verbose));
    if (!failed) return;
    if (failed->interrupted) {
        console.endLine();
        result.left = true;
        return;
    }
    // An input read while the file was written came up short: its own error,
    // as if it had failed while it was read.
    if (failed->input) {
        console.endLine();
        console.error(*failed->input);
        result.fail(failed->input->code);
        return;
    }
    // A failed write cuts its step message short; compression fails before
    // any file is made.
    if (failed->stage != DngWriteStage::Compress) console.endLine();
    // The whole path and the system's words: in a mirrored tree the name
    // alone does not say which folder refused.
    const std::string where = failed->reason.empty() ? job.dngPath() : job.dngPath() + ": " + failed->reason;
    console.error(ErrorCode::DngWriteFailed, job.dngName(), where);
    result.fail(ErrorCode::DngWriteFailed);
    // A card whose write-protect switch is on refuses every image alike:
    // the DNG files must go elsewhere.
    if (!job.cfg.outputGiven && io::isOnReadOnlyMedium(job.outputFolder()))
        result.advice = Advice::FolderNotWritable;
}
