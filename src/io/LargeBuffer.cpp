#include "io/LargeBuffer.h"

#include <cstdint>
#include <sys/mman.h>

namespace io {

void adviseLargePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only whole 2 MiB pages inside the range can be large ones.
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace io
