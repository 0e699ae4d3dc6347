// The RAW frame reader on a short RAW file and, when the first byte is odd,
// a dark frame made of the input's second half. The reader's length check is
// relaxed through its own parameter, as a test would relax it; the files live
// in memory (memfd) and are read through the reader's file path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/RawImageReader.h"

namespace {

// A file in memory holding the bytes; its name in /proc/self/fd/.
struct MemoryFile {
    explicit MemoryFile(const uint8_t* data, size_t size) : fd(memfd_create("fuzz", 0)) {
        if (fd >= 0 && size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~MemoryFile() {
        if (fd >= 0) ::close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    [[nodiscard]] std::string name() const { return std::to_string(fd); }
    int fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool withDark = size > 0 && (data[0] & 1) != 0;
    const size_t rawSize = withDark ? size / 2 : size;
    const MemoryFile raw(data, rawSize);
    const MemoryFile dark(data + rawSize, size - rawSize);
    if (raw.fd < 0 || dark.fd < 0) return 0;
    RawImage image;
    (void)readRawImage("/proc/self/fd/", raw.name(), withDark ? dark.name() : "", image, 0);
    return 0;
}
