// The line protocol without any platform: reply reader, line cutter, message classification
// and the reconnect pauses.
#include "CorrimontMenulet/protocol/LineCutter.h"
#include "CorrimontMenulet/protocol/ReconnectPolicy.h"
#include "CorrimontMenulet/protocol/ReplyReader.h"
#include "CorrimontMenulet/protocol/ServiceMessage.h"

#include <gtest/gtest.h>

using namespace menulet::protocol;
using namespace std::chrono_literals;

namespace {

// One stream of reads with what the reader must report once the last of them is in; `found` and
// `handled` describe that end state, while `logged` follows every step.
struct ReplyCase {
    const char* name;
    std::vector<std::string> reads;
    bool found;
    // Stays true when no reply line turns up, so false needs a complete `gotoresult:0` line;
    // unfinished, miscased or otherwise odd replies leave it true.
    bool handled;
    // Each entry is the whole text gathered so far, not just the latest read: "gotores" and then
    // "ult:0\n" log "gotores" and "gotoresult:0\n". It is nullopt once a non-ASCII byte has come
    // in, and stays so for later reads.
    std::vector<std::optional<std::string>> logged; // per read
};

TEST(ReplyReader, FindsTheFirstReplyLineInWhatArrived) {
    // Ends in a line feed, so the reply after it starts a line of its own. It still must not be
    // found: one non-ASCII byte spoils the whole stream, not just its line.
    const std::string nonAscii = "caf\xc3\xa9\n";
    const ReplyCase cases[] = {
        {"plain 1", {"gotoresult:1\n"}, true, true, {"gotoresult:1\n"}},
        {"plain 0", {"gotoresult:0\n"}, true, false, {"gotoresult:0\n"}},
        {"split inside the word",
         {"gotores", "ult:0\n"},
         true,
         false,
         {"gotores", "gotoresult:0\n"}},
        {"split before the line feed",
         {"gotoresult:0", "\n"},
         true,
         false,
         {"gotoresult:0", "gotoresult:0\n"}},
        {"text before and after",
         {"hello\ngotoresult:0\nmore gotoresult:1\n"},
         true,
         false,
         {"hello\ngotoresult:0\nmore gotoresult:1\n"}},
        {"two replies: the first decides",
         {"gotoresult:1\ngotoresult:0\n"},
         true,
         true,
         {"gotoresult:1\ngotoresult:0\n"}},
        {"no line feed yet", {"gotoresult:0"}, false, true, {"gotoresult:0"}},
        {"capitals", {"GOTORESULT:0\n"}, false, true, {"GOTORESULT:0\n"}},
        {"space before the digit", {"gotoresult: 0\n"}, false, true, {"gotoresult: 0\n"}},
        {"other digit", {"gotoresult:2\n"}, false, true, {"gotoresult:2\n"}},
        {"non-ASCII before the reply",
         {nonAscii, "gotoresult:0\n"},
         false,
         true,
         {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader gathers text across calls, so each case needs a fresh one.
        ReplyReader reader;
        std::vector<std::optional<std::string>> logged;
        for (const auto& r : c.reads)
            logged.push_back(reader.append(r));
        EXPECT_EQ(reader.found(), c.found);
        EXPECT_EQ(reader.handled(), c.handled);
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(ReplyReader, StopsAtItsLimitWithoutAReply) {
    // With a limit of 32, 31 bytes are still under it and 33 are over.
    ReplyReader reader(32);
    reader.append(std::string(31, 'x'));
    EXPECT_FALSE(reader.exhausted());
    reader.append("xx");
    EXPECT_TRUE(reader.exhausted());

    ReplyReader answered(16);
    // 32 bytes in one read, twice the limit of 16, but the reply within them is found, and that
    // keeps `exhausted()` false.
    answered.append("gotoresult:1\nand then a lot more");
    EXPECT_FALSE(answered.exhausted()) << "a found reply is not a flood";
}

struct CutCase {
    const char* name;
    std::vector<std::string> reads;
    // One inner list per read, empty when that read completed no line.
    std::vector<std::vector<std::string>> linesPerRead;
    // Bytes of the unfinished line after the last read: "a\nbc" leaves 2.
    std::size_t pendingAfter;
};

// The line feed is dropped but a CR before it is kept, so callers see "a\r". Each of the bad bytes
// ff and fe becomes its own U+FFFD (ef bf bd), and the next line is cut as usual.
TEST(LineCutter, HandsOverEachCompleteLineOnce) {
    const CutCase cases[] = {
        {"one line in one read", {"display_message hello\n"}, {{"display_message hello"}}, 0},
        {"one line in two reads",
         {"display_mes", "sage hello\n"},
         {{}, {"display_message hello"}},
         0},
        {"three lines in one read", {"a\nb\nc\n"}, {{"a", "b", "c"}}, 0},
        {"CR LF keeps the CR", {"a\r\n"}, {{"a\r"}}, 0},
        {"lone line feed", {"\n"}, {{""}}, 0},
        {"incomplete tail waits", {"a\nbc"}, {{"a"}}, 2},
        {"line feed alone ends a waiting line", {"abc", "\n", "d"}, {{}, {"abc"}, {}}, 1},
        {"bad UTF-8 replaced, stream goes on",
         {"x\xff\xfey\n", "next\n"},
         {{"x\xef\xbf\xbd\xef\xbf\xbdy"}, {"next"}},
         0},
        {"valid UTF-8 kept", {"caf\xc3\xa9\n"}, {{"caf\xc3\xa9"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineCutter cutter;
        std::vector<std::vector<std::string>> got;
        for (const auto& r : c.reads)
            got.push_back(cutter.append(r));
        EXPECT_EQ(got, c.linesPerRead);
        EXPECT_EQ(cutter.pending(), c.pendingAfter);
    }
}

TEST(LineCutter, GivesALongLinesMemoryBackOnceItIsHandedOver) {
    for (const std::string tail : {"", "next li"}) {
        SCOPED_TRACE(tail.empty() ? "nothing after the line" : "a short line waiting after it");
        LineCutter cutter;
        const std::string chunk(64 * 1024, 'x');
        for (int i = 0; i < 256; ++i) // 16 MiB without a line feed
            ASSERT_TRUE(cutter.append(chunk).empty());
        // Shows that the buffer really grew; without this, the limit checked after the hand-over
        // could hold without any memory having been given back.
        EXPECT_GE(cutter.capacity(), std::size_t{16} << 20);
        ASSERT_EQ(cutter.append("\n" + tail).size(), 1u);
        EXPECT_LE(cutter.capacity(), LineCutter::keptCapacity);
        EXPECT_EQ(cutter.pending(), tail.size());
        // The waiting tail must survive the shrinking: "next li" and "ne" join to "next line", and
        // with an empty tail the line is just "ne".
        EXPECT_EQ(cutter.append("ne\n"), std::vector<std::string>{tail + "ne"});
    }
}

TEST(LineCutter, LongLineInSmallReadsComesOutWhole) {
    LineCutter cutter;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        // The letter changes from chunk to chunk, so a lost chunk or two swapped neighbours would
        // show in the comparison.
        const std::string chunk(1024, static_cast<char>('a' + i % 26));
        expected += chunk;
        ASSERT_TRUE(cutter.append(chunk).empty());
    }
    auto lines = cutter.append("\nrest");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(cutter.pending(), 4u);
}

struct MessageCase {
    const char* line;
    ServiceMessage expected;
};

// Words match case-sensitively. Display text starts after exactly one separator character,
// whatever it is, and a CR stays in it. The cloud value is read as a leading integer: blanks and a
// sign may precede it, reading stops at the first other character ("0x1" gives 0), no digits count
// as 0, and any nonzero value, even one too big for 64 bits, means true. A second colon makes the
// line ignored.
TEST(ServiceMessage, ClassifiesByTheLinesFirstWord) {
    using namespace message;
    const MessageCase cases[] = {
        {"display_message hello", ShowText{"hello"}},
        {"display_message:Backup finished", ShowText{"Backup finished"}},
        {"display_message Backup finished\r", ShowText{"Backup finished\r"}},
        {"display_message", Ignored{}},
        {"display_message ", ShowText{""}},
        {"display_message\xc3\xa9text", ShowText{"text"}}, // the separator is one character
        {"Display_message hello", Ignored{}},
        {"[SERVICE]updateAvailable", UpdateAvailable{}},
        {"[SERVICE]updateAvailable version 9", UpdateAvailable{}},
        {"qsn_cloud:1", NookdirOffer{true}},
        {"qsn_cloud:0", NookdirOffer{false}},
        {"qsn_cloud:", NookdirOffer{false}},
        {"qsn_cloud:abc", NookdirOffer{false}},
        {"qsn_cloud:-1", NookdirOffer{true}},
        {"qsn_cloud: 7", NookdirOffer{true}},
        {"qsn_cloud:+0", NookdirOffer{false}},
        {"qsn_cloud:1\r", NookdirOffer{true}},
        {"qsn_cloud:0x1", NookdirOffer{false}},
        {"qsn_cloud:99999999999999999999", NookdirOffer{true}},
        {"qsn_cloud:1:2", Ignored{}},
        {"qsn_cloud", Ignored{}},
        {"", Ignored{}},
        {"hello", Ignored{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(classify(c.line), c.expected);
    }
}

TEST(ReconnectPolicy, DoublesUpToTheCapAndResetsAfterAConnectionThatLived) {
    ReconnectPolicy policy;
    std::vector<std::chrono::milliseconds> delays;
    // Each `lost()` returns the pause before the next attempt and moves the policy on. Four calls
    // reach the cap of 800 ms, and three more show that it holds.
    for (int i = 0; i < 7; ++i)
        delays.push_back(policy.lost());
    const std::vector<std::chrono::milliseconds> expected{100ms, 200ms, 400ms, 800ms,
                                                          800ms, 800ms, 800ms};
    EXPECT_EQ(delays, expected);

    policy.lived();
    EXPECT_EQ(policy.lost(), 0ms) << "a connection that lived is replaced at once";
    EXPECT_EQ(policy.lost(), 100ms) << "and the pauses start small again";
}

TEST(ReconnectPolicy, AServiceBackAfterAnyOutageIsTriedWithinASecond) {
    const std::chrono::milliseconds outages[] = {50ms, 1s, 5s, 30s, 10min};
    for (const auto outage : outages) {
        SCOPED_TRACE(outage.count());
        // A new policy starts at 100 ms; the immediate retry comes only after `lived()`.
        ReconnectPolicy policy;
        std::chrono::milliseconds attempt{0}; // each failed attempt takes no time on loopback
        // Steps from attempt to attempt until the first one at or after the service's return. For
        // an outage of 5 s the attempts fall at 100, 300, 700 and 1500 ms, then every 800 ms up to
        // 5500, which is 500 ms late.
        while (attempt < outage)
            attempt += policy.lost();
        // The lateness is less than the last pause, so the 800 ms cap is what keeps it under a
        // second; raising the cap past 1 s could break this.
        EXPECT_LT(attempt - outage, 1s);
    }
}

} // namespace
