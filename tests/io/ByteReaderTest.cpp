/*
 * Tests bounds-checked reads over small in-memory arrays: decoding in both byte orders, refusal of
 * ranges that leave the buffer, and sub-views with limits of their own.
 */
#include "io/ByteReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using io::ByteOrder;
using io::ByteReader;

TEST(ByteReader, ReadsBothByteOrders) {
    const uint8_t b[] = {0x12, 0x34, 0x56, 0x78};
    ByteReader le(b, sizeof b, ByteOrder::Little), be(b, sizeof b, ByteOrder::Big);
    EXPECT_EQ(*le.u16(0), 0x3412);
    EXPECT_EQ(*be.u16(0), 0x1234);
    EXPECT_EQ(*le.u32(0), 0x78563412u);
    EXPECT_EQ(*be.u32(0), 0x12345678u);
    EXPECT_EQ(*ByteReader(b, 4, ByteOrder::Little).s32(0), 0x78563412);
}

TEST(ByteReader, ValuesOutsideTheBufferAreAbsent) {
    const uint8_t b[] = {1, 2, 3, 4, 5};
    ByteReader r(b, sizeof b);
    // Four bytes from offset 1 end exactly at the fifth and last byte; from offset 2 they would
    // need a sixth.
    EXPECT_TRUE(r.u32(1).has_value());
    EXPECT_FALSE(r.u32(2).has_value());
    EXPECT_FALSE(r.u16(4).has_value());
    EXPECT_FALSE(r.u8(5).has_value());
    // An empty range may start at the end of the buffer, but not beyond it.
    EXPECT_TRUE(r.has(5, 0));
    EXPECT_FALSE(r.has(6, 0));
    // Offsets and lengths that would wrap around in 32 or 64 bits.
    const uint64_t big = std::numeric_limits<uint64_t>::max();
    // 1 + big wraps to 0, so comparing a plain sum with the size would accept this range.
    EXPECT_FALSE(r.has(1, big));
    EXPECT_FALSE(r.has(big, 2));
    EXPECT_FALSE(r.has(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_FALSE(r.bytes(3, 3).has_value());
    EXPECT_FALSE(r.sub(4, 2).has_value());
    uint8_t out[2] = {9, 9};
    EXPECT_FALSE(r.copyTo(4, 2, out));
    // Byte 4 exists but byte 5 doesn't; a refused copy must not leave a partial result.
    EXPECT_EQ(out[0], 9);
}

TEST(ByteReader, SubViewsAreBoundedByTheirOwnLength) {
    const uint8_t b[] = {1, 2, 3, 4, 5, 6};
    auto s = ByteReader(b, sizeof b, ByteOrder::Big).sub(2, 3);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->size(), 3u);
    EXPECT_EQ(*s->u16(0), 0x0304);  // big-endian, as the parent
    EXPECT_FALSE(s->u16(2).has_value());  // byte 6 of the parent is outside the sub-view
    EXPECT_TRUE(s->matches(1, "\x04\x05", 2));
    // The parent does hold 5 and 6 here, so only the sub-view's length makes this fail.
    EXPECT_FALSE(s->matches(2, "\x05\x06", 2));
}

TEST(ByteReader, EmptyAndNullViewsHoldNothing) {
    ByteReader none(nullptr, 10);
    // The null pointer overrides the stated length of 10.
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.u8(0).has_value());
    EXPECT_TRUE(none.has(0, 0));
}
