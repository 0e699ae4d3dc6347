#pragma once
// Bytes read at any offset: an open file (io::InputFile) or bytes in memory.
// The readers of large inputs read through this interface in blocks, so that
// the tests and the fuzz targets can hand them bytes that never touch a disk,
// and inputs that come up short.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace io {

class RandomAccessInput {
public:
    RandomAccessInput() = default;
    RandomAccessInput(const RandomAccessInput&) = delete;
    RandomAccessInput& operator=(const RandomAccessInput&) = delete;
    virtual ~RandomAccessInput() = default;

    // The length in bytes, as it was when the input was opened.
    [[nodiscard]] virtual uint64_t length() const = 0;
    // Reads up to count bytes at offset into out; returns how many were read.
    // Fewer than the length promised means the input changed or failed
    // since it was opened (a file cut short while it is read).
    virtual size_t readAt(uint64_t offset, void* out, size_t count) const = 0;
    // The system's words for the first read that failed (a card pulled out:
    // "Input/output error"); empty when none has, or when the input only
    // came up short.
    [[nodiscard]] virtual std::string readFailure() const { return {}; }
};

// Bytes in memory, which the caller keeps alive.
class MemoryInput final : public RandomAccessInput {
public:
    MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(data != nullptr ? size : 0) {}

    [[nodiscard]] uint64_t length() const override { return size_; }
    size_t readAt(uint64_t offset, void* out, size_t count) const override {
        if (offset >= size_) return 0;
        const size_t n = std::min<uint64_t>(count, size_ - offset);
        std::memcpy(out, data_ + offset, n);
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace io
