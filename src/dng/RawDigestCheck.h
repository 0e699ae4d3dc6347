#pragma once
// The check of a DNG's raw image against its NewRawImageDigest, for an
// archive read years later: the file is read through the bounds-checked
// reader, its raw image decoded as it is stored (uncompressed strips or
// tiles of 8 or 16 bits, lossless JPEG strips or tiles) and digested as the
// DNG format defines it (dng/RawDigest). Nothing is written.
#include "core/Scheduler.h"
#include "io/RandomAccessInput.h"

enum class RawDigestCheck {
    Ok,          // the raw image is the one its digest names
    Damaged,     // it is not
    Unreadable,  // the file or its raw image is cut short or broken
    NoDigest,    // a DNG without NewRawImageDigest
    NotChecked,  // a raw image stored in a way this reader does not take
    NotADng,     // no TIFF file with DNGVersion
};

// The check of file, its tiles digested on the scheduler's threads.
[[nodiscard]] RawDigestCheck checkRawDigest(const io::RandomAccessInput& file, Scheduler* scheduler);
