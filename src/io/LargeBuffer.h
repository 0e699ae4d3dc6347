#pragma once
// Buffers of whole images and files, which are written once right after they
// are made.
#include <cstddef>
#include <vector>

namespace io {

// Asks the system to back [data, data + bytes) with large pages where it can,
// so that touching a fresh image costs a few page faults rather than one per
// 4 KiB. Only a hint: nothing changes where it is not supported. A system
// call, so the platform's file of io/ (FileSystemPosix.cpp) has it.
void adviseLargePages(void* data, size_t bytes);

// Makes buffer hold count elements: in the room it has when that is enough
// (a buffer kept from image to image, whose pages the system has already
// given), else in one fresh allocation, advised for large pages before its
// first touch (the zero fill of resize, or, for a buffer that leaves its
// elements uninitialised, the read that fills it).
template <class T, class Allocator>
void allocateLarge(std::vector<T, Allocator>& buffer, size_t count) {
    if (buffer.capacity() < count) {
        std::vector<T, Allocator>().swap(buffer);
        buffer.reserve(count);
        adviseLargePages(buffer.data(), count * sizeof(T));
    }
    buffer.resize(count);
}

}  // namespace io
