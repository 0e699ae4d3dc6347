/*
 * Copies and compares blocks of bytes once has() has accepted the range.
 */
#include "io/ByteReader.h"

#include <cstring>

namespace io {

bool ByteReader::copyTo(uint64_t offset, uint64_t length, uint8_t* out) const {
    if (!has(offset, length)) return false;
    // An empty view holds a null data_, which memcpy may not take.
    if (length) std::memcpy(out, data_ + offset, static_cast<size_t>(length));
    return true;
}

bool ByteReader::matches(uint64_t offset, const void* expected, size_t length) const {
    return has(offset, length) && (length == 0 || std::memcmp(data_ + offset, expected, length) == 0);
}

}  // namespace io
