#pragma once
// A read-only, bounds-checked view of untrusted bytes.
//
// Every parser of camera files (JPEG/EXIF, MakerNote, DNG) reads through this
// view and never touches the bytes with pointer arithmetic of its own. A read
// that would leave the buffer yields "absent" (an empty optional or false);
// it is never performed. The checks are written so that no offset or length,
// however large, can wrap around.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace io {

enum class ByteOrder { Little, Big };

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size, ByteOrder order = ByteOrder::Little)
        : data_(size ? data : nullptr), size_(data ? size : 0), order_(order) {}
    template <class Allocator>
    explicit ByteReader(const std::vector<uint8_t, Allocator>& bytes, ByteOrder order = ByteOrder::Little)
        : ByteReader(bytes.data(), bytes.size(), order) {}

    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] ByteReader withOrder(ByteOrder order) const { return ByteReader(data_, size_, order); }

    // True when the length bytes starting at offset lie wholly inside the view.
    [[nodiscard]] bool has(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    [[nodiscard]] std::optional<uint8_t> u8(uint64_t offset) const {
        if (!has(offset, 1)) return std::nullopt;
        return data_[offset];
    }
    [[nodiscard]] std::optional<uint16_t> u16(uint64_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        const uint8_t* p = data_ + offset;
        return order_ == ByteOrder::Little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    [[nodiscard]] std::optional<uint32_t> u32(uint64_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        const uint8_t* p = data_ + offset;
        if (order_ == ByteOrder::Little)
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    [[nodiscard]] std::optional<int32_t> s32(uint64_t offset) const {
        auto v = u32(offset);
        if (!v) return std::nullopt;
        return static_cast<int32_t>(*v);
    }

    // The sub-view of length bytes at offset, in the same byte order.
    [[nodiscard]] std::optional<ByteReader> sub(uint64_t offset, uint64_t length) const {
        if (!has(offset, length)) return std::nullopt;
        return ByteReader(data_ + offset, static_cast<size_t>(length), order_);
    }
    // A copy of length bytes at offset.
    [[nodiscard]] std::optional<std::vector<uint8_t>> bytes(uint64_t offset, uint64_t length) const {
        if (!has(offset, length)) return std::nullopt;
        return std::vector<uint8_t>(data_ + offset, data_ + offset + length);
    }
    // Copies length bytes at offset into out (one block copy); false and
    // nothing copied when they do not lie inside the view.
    [[nodiscard]] bool copyTo(uint64_t offset, uint64_t length, uint8_t* out) const;
    // True when the bytes at offset equal the given ones.
    [[nodiscard]] bool matches(uint64_t offset, const void* expected, size_t length) const;

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    ByteOrder order_ = ByteOrder::Little;
};

}  // namespace io
