// Sidecar files laid out by someone else: entries that overlap. An edit that cannot keep
// every other entry whole must be refused, not cut another entry's bytes off.
#include "platform/bytes/BigEndian.h"
#include "platform/icons/AppleDouble.h"
#include "platform/icons/FinderInfo.h"

#include <gtest/gtest.h>
#include <string>

namespace icons = platform::icons;

namespace {

// Header with two entries: the resource fork last in the file from offset 50, and the
// Finder information at 100, inside the fork's bytes.
std::string overlappingSidecar() {
    std::string bytes(200, '\0');
    platform::be::put32(bytes, 0, 0x00051607);
    platform::be::put32(bytes, 4, 0x00020000);
    platform::be::put16(bytes, 24, 2);
    const std::uint32_t entries[2][3] = {{2, 50, 150}, {9, 100, 32}};
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            platform::be::put32(bytes, 26 + 12 * i + 4 * k, entries[i][k]);
    bytes[100 + 8] = 0x04; // a custom-icon flag to lose
    return bytes;
}

} // namespace

TEST(HostileSidecar, ReplacingAForkThatOverlapsAnotherEntryIsRefused) {
    auto file = icons::AppleDouble::parse(overlappingSidecar());
    ASSERT_TRUE(file);
    const std::string before = file->bytes();
    EXPECT_FALSE(file->setResourceFork("short"));
    EXPECT_EQ(file->bytes(), before);
    ASSERT_TRUE(file->finderInfo());
    EXPECT_EQ(file->finderInfo()->flags(), 0x0400);
    EXPECT_TRUE(icons::AppleDouble::parse(file->bytes()));
}
