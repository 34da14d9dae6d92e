/*
 * Checks the argument parsing directly, without starting the program or a server. Quote stripping
 * and the speed limit are driven by tables of inputs and results, and FillTransferArguments is
 * called with one array under three different counts.
 */
#include "transfer/TransferArguments.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

using namespace haulquill;

TEST(StripEnclosingQuotes, RemovesOnePairOfEnclosingQuotesOnly) {
    struct Case {
        const char* in;
        const char* out;
        bool stripped;
    };
    // One quote at each end is needed, so a lone quote stays, while two quotes become an empty
    // string. Only the outer pair goes, even when another lies inside it.
    const Case cases[] = {
        {"\"abc\"", "abc", true},   {"\"\"", "", true},        {"\"\"abc\"\"", "\"abc\"", true},
        {"\"a\"b\"", "a\"b", true}, {"\"abc", "\"abc", false}, {"abc\"", "abc\"", false},
        {"\"", "\"", false},        {"", "", false},           {"a\"b", "a\"b", false},
    };
    for (const auto& c : cases) {
        std::string value = c.in;
        EXPECT_EQ(StripEnclosingQuotes(value), c.stripped) << c.in;
        EXPECT_EQ(value, c.out) << c.in;
    }
}

TEST(StripEnclosingQuotes, TakesLongValuesWhole) {
    std::string value = "\"" + std::string(100000, 'x') + "\"";
    EXPECT_TRUE(StripEnclosingQuotes(value));
    EXPECT_EQ(value, std::string(100000, 'x'));
}

TEST(ParseSendSpeedLimit, LeadingIntegerAsThirtyTwoBitsDividedByEight) {
    constexpr std::int64_t max32 = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t min32 = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* in;
        std::int64_t cap;
    };
    // Parsing stops at the first character that does not fit: "100kb" is 100 / 8 = 12, and "+-8"
    // has no digits after its sign, so 0. Division drops the fraction towards zero, making -9 into
    // -1. Values beyond 32 bits are clamped before dividing, so 2147483648 gives 268435455.
    const Case cases[] = {
        {"80", 10},
        {"7", 0},
        {"-9", -1},
        {"abc", 0},
        {"", 0},
        {"  \t+16", 2},
        {"100kb", 12},
        {"-", 0},
        {"+-8", 0},
        {"8 8", 1},
        {"2147483647", max32 / 8},
        {"2147483648", max32 / 8},
        {"99999999999999999999999", max32 / 8},
        {"-2147483648", min32 / 8},
        {"-99999999999999999999999", min32 / 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSendSpeedLimit(c.in), c.cap) << '"' << c.in << '"';
}

TEST(FillTransferArguments, PartNumbersOnlyFromFourteenPositionsOutputOnlyFromThirteen) {
    const char* args[] = {"prog", "k", "p",   "u",         "f",      "pa",  "d",
                          "lm",   "9", "800", "http://h/", "upload", "P12", "P13"};
    // The count includes the program's name, so 12 means eleven positions. P12 and P13 are in the
    // array all the same, which shows that the count decides what is read.
    auto twelve = FillTransferArguments(12, args);
    EXPECT_EQ(twelve.partNo, "0");
    EXPECT_EQ(twelve.partCount, "0");
    EXPECT_FALSE(twelve.outputArgument);
    EXPECT_EQ(twelve.sendSpeedLimit, 100);
    EXPECT_EQ(twelve.url, "http://h/");
    EXPECT_EQ(twelve.transaction, "upload");

    auto thirteen = FillTransferArguments(13, args);
    EXPECT_EQ(thirteen.partNo, "0");
    EXPECT_EQ(thirteen.outputArgument.value_or(""), "P12");
    EXPECT_TRUE(thirteen.outputPath.empty());

    // The same P12 that was the output argument at 13 is the part number at 14.
    auto fourteen = FillTransferArguments(14, args);
    EXPECT_EQ(fourteen.partNo, "P12");
    EXPECT_EQ(fourteen.partCount, "P13");
    EXPECT_FALSE(fourteen.outputArgument);
}
