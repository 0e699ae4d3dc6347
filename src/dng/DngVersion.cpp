/*
 * Reads and raises IFD0's two version entries; both public functions read through versionEntry,
 * and the arrays compare first number first, so std::max picks the newer version.
 */
#include "dng/DngVersion.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tiff/Tags.h"

namespace {

std::optional<DngVersion> versionEntry(const tiff::TiffDirectory& ifd0, uint16_t number) {
    const tiff::TiffEntry* entry = ifd0.find(number);
    // A wrong length counts as absent, which also keeps the four indexes below in bounds.
    if (entry == nullptr || entry->bytes.size() != 4) return std::nullopt;
    return DngVersion{entry->bytes[0], entry->bytes[1], entry->bytes[2], entry->bytes[3]};
}

void setVersion(tiff::TiffDirectory& ifd0, uint16_t number, const DngVersion& version) {
    ifd0.setBytes(number, std::vector<uint8_t>(version.begin(), version.end()));
}

}  // namespace

DngVersion dngVersionOf(const tiff::TiffDirectory& ifd0) {
    return versionEntry(ifd0, tag::DNGVersion).value_or(DngVersion{1, 0, 0, 0});
}

void raiseDngVersions(tiff::TiffDirectory& ifd0, DngVersion follows, DngVersion backward) {
    const DngVersion version = dngVersionOf(ifd0);
    const DngVersion implied{version[0], version[1], 0, 0};
    setVersion(ifd0, tag::DNGBackwardVersion,
               std::max(versionEntry(ifd0, tag::DNGBackwardVersion).value_or(implied), backward));
    setVersion(ifd0, tag::DNGVersion, std::max(version, follows));
}
