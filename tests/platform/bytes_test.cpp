/*
 * Checks the big-endian byte helpers against byte strings written out by hand, for widths of 1 to
 * 8 bytes. Reads take a start offset and a width, appends grow the string, and puts overwrite
 * bytes that are already there. Padding characters around a field show a read at the wrong place
 * or a byte written beside it.
 */
#include "platform/bytes/BigEndian.h"

#include <gtest/gtest.h>
#include <string>

namespace be = platform::be;

namespace {

// The first width bytes of 01 02 ... 08 read as one number, for every width.
TEST(BigEndian, ReadsAndWritesEveryWidthMostSignificantByteFirst) {
    const std::string field("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    const struct {
        std::size_t width;
        std::uint64_t value;
    } cases[] = {
        {1, 0x01},         {2, 0x0102},         {3, 0x010203},         {4, 0x01020304},
        {5, 0x0102030405}, {6, 0x010203040506}, {7, 0x01020304050607}, {8, 0x0102030405060708}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string bytes = field.substr(0, c.width);
        EXPECT_EQ(be::read("??" + bytes, 2, c.width), c.value);

        std::string appended = "??";
        be::append(appended, c.value, c.width);
        EXPECT_EQ(appended, "??" + bytes);

        // Put writes its width and nothing beside it.
        std::string put(c.width + 2, '?');
        be::put(put, 1, c.value, c.width);
        EXPECT_EQ(put, "?" + bytes + "?");
    }
}

TEST(BigEndian, KeepsAllOnesAndDropsWhatTheWidthCannotHold) {
    const std::uint64_t ones = ~std::uint64_t{0};
    for (std::size_t width = 1; width <= 8; ++width) {
        SCOPED_TRACE(width);
        std::string bytes;
        be::append(bytes, ones, width);
        EXPECT_EQ(bytes, std::string(width, '\xFF'));
        // At width 2 the shift is 64 - 16 = 48, which leaves 0xFFFF; at width 8 it is 0, so the
        // shift count stays below 64.
        EXPECT_EQ(be::read(bytes, 0, width), ones >> (64 - 8 * width));
    }
    std::string bytes(2, '\0');
    be::put16(bytes, 0, 0xBEEF);
    EXPECT_EQ(be::read16(bytes, 0), 0xBEEF);
    // The append lands behind the two bytes put16 filled, so the 32-bit field starts at offset 2,
    // which is no multiple of four.
    be::append32(bytes, 0xFFFF0001);
    EXPECT_EQ(be::read32(bytes, 2), 0xFFFF0001u);
    EXPECT_EQ(be::fourCC("icns"), 0x69636E73u);
}

} // namespace
