#pragma once
// One image of a run as the listing found it: the folder it lies in and its
// file name as it is on disk. The entry goes unchanged from the listing to
// the written file; the output's place is made from it in one place only
// (cli/ImageJob.h).
#include <string>

#include "io/FileNames.h"

struct ImageEntry {
    // The folder of the image: ends with a separator, or is empty for the
    // working folder.
    std::string folder;
    std::string name;
    // The part of folder below the run's input folder (empty, or for example
    // "100LEICA/"): the output keeps it below the output folder.
    std::string subfolder;

    [[nodiscard]] std::string path() const { return folder + name; }
    [[nodiscard]] std::string baseName() const { return io::baseNameOf(name); }
    // The name as the progress line shows it: with its subfolder, so that two
    // images of one name in different folders can be told apart.
    [[nodiscard]] std::string shownName() const { return subfolder + name; }
};
