/*
 * Runs samePath over a table of path pairs, each in both argument orders, so an answer that
 * depends on which side comes first fails. Canonically equivalent UTF-8 spellings must match;
 * case, a trailing slash and compatibility forms keep paths apart.
 */
#include "CorrimontMenulet/sidebar/SamePath.h"

#include <gtest/gtest.h>

using menulet::sidebar::samePath;

TEST(SamePath, CanonicallyEquivalentSpellingsMatchAndNothingElse) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // The accented bytes are written as escapes so that no editor can normalise them: C3 A9 is é
    // as one character, e then CC 81 is two.
    const Case cases[] = {
        {"/Users/Shared/Skelvane", "/Users/Shared/Skelvane", true},
        {"/Users/Shared/Caf\xC3\xA9 Sync", "/Users/Shared/Cafe\xCC\x81 Sync", true}, // é
        {"/x/\xEA\xB0\x80", "/x/\xE1\x84\x80\xE1\x85\xA1", true},                    // Hangul GA
        {"/x/\xC3\x85", "/x/\xE2\x84\xAB", true},               // A with ring, Angstrom sign
        {"/x/o\xCC\x88\xCC\xA3", "/x/o\xCC\xA3\xCC\x88", true}, // marks in either order
        {"/Users/Shared/Skelvane", "/Users/shared/Skelvane", false},
        {"/Users/Shared/Caf\xC3\xA9", "/Users/Shared/CAF\xC3\x89", false},
        {"/Users/Shared/Skelvane", "/Users/Shared/Skelvane/", false},
        {"/x/\xEF\xAC\x81", "/x/fi", false}, // compatibility only, not canonical
        {"/x/\xFF", "/x/\xFF", true},
        {"/x/\xFF", "/x/\xFE", false}, // invalid bytes are no wildcard
        {"/x/\xFF", "/x/\xEF\xBF\xBD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(samePath(c.b, c.a), c.same) << c.b << " | " << c.a;
    }
}
