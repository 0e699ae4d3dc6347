#pragma once
// Vectors for buffers that a read fills right after they are made: growing
// them leaves the new elements uninitialised instead of writing zeros that
// the read would only overwrite (for a whole image, a pass over 21 MB).
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;  // default-initialised: no value for plain numbers
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

#ifdef AMBERTIDE_PLAIN_BUFFERS
// The fuzzing build puts a coverage counter into every loop, also into the
// element loops that a vector runs through an allocator of its own on each
// construction, copy and destruction; those would cost more than the readers
// under test. There the buffers are plain vectors, zero-filled and copied as
// blocks.
using ByteBuffer = std::vector<uint8_t>;
using SampleBuffer = std::vector<uint16_t>;
#else
// The bytes of a whole file.
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;
// The samples of a whole image.
using SampleBuffer = std::vector<uint16_t, UninitialisedAllocator<uint16_t>>;
#endif
