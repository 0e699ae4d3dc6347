#pragma once
// IFD0's two version entries. DNGVersion is the version of the format the
// file follows, so it covers every tag the file carries; DNGBackwardVersion
// is the oldest version whose readers read the file correctly, which only
// what a reader must understand raises (gain maps: 1.3), not what it may
// pass over (the raw digest, the previews' own tags). Without the entry a
// reader takes DNGVersion's first two numbers.
#include <array>
#include <cstdint>

#include "tiff/TiffDirectory.h"

using DngVersion = std::array<uint8_t, 4>;

// Raises DNGVersion to at least follows and writes DNGBackwardVersion: the
// file's own, or else the one its DNGVersion implied before, raised to at
// least backward. So a higher DNGVersion never tells older readers that
// they cannot read the file any more.
void raiseDngVersions(tiff::TiffDirectory& ifd0, DngVersion follows, DngVersion backward);

// IFD0's DNGVersion (1.0.0.0 where it has none or a malformed one).
[[nodiscard]] DngVersion dngVersionOf(const tiff::TiffDirectory& ifd0);
