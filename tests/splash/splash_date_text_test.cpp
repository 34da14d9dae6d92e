/*
 * Checks the due time's text form in both directions: formatDueTime turns a time point into local
 * 12-hour text, and parseDueTime turns such text back or gives nullopt. Both depend on ICU's
 * default zone and locale, so each test pins these before its first call. Together the tests fix
 * one rule: text is written in ASCII with AM or PM under every locale tried, while reading also
 * takes the current locale's own day periods.
 */
#include "CorrimontMenulet/splash/SplashDateText.h"
#include "tests/splash/IcuDefaults.h"

#include <gtest/gtest.h>

using namespace std::chrono;
namespace splash = menulet::splash;

namespace {

splash::TimePoint at(int y, unsigned mo, unsigned d, int h, int mi) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi};
}

struct Case {
    const char* zone;
    // UTC, while text is the wall time in zone: 16:00 less New York's four summer hours is
    // 12:00PM, and 15:00 plus Tokyo's nine is midnight of the next day.
    splash::TimePoint time;
    const char* text;
};

// Midnight and noon are where a 12-hour clock goes wrong; a zone other than UTC shows the
// text is local time.
const Case kCases[] = {
    {"UTC", at(2026, 6, 15, 0, 30), "06/15/2026 12:30AM"},
    {"UTC", at(2026, 6, 15, 12, 30), "06/15/2026 12:30PM"},
    {"UTC", at(2026, 6, 15, 11, 59), "06/15/2026 11:59AM"},
    {"UTC", at(2026, 12, 31, 23, 59), "12/31/2026 11:59PM"},
    {"UTC", at(2027, 1, 1, 1, 5), "01/01/2027 01:05AM"},
    {"America/New_York", at(2026, 6, 15, 16, 0), "06/15/2026 12:00PM"},
    {"Asia/Tokyo", at(2026, 6, 15, 15, 0), "06/16/2026 12:00AM"},
};

} // namespace

TEST(SplashDateText, FormatsAndParsesTwelveHourLocalTime) {
    for (const auto& c : kCases) {
        IcuDefaults pinned(c.zone, "en_US");
        EXPECT_EQ(splash::formatDueTime(c.time), c.text) << c.zone;
        EXPECT_EQ(splash::parseDueTime(c.text), c.time) << c.text << " in " << c.zone;
    }
}

TEST(SplashDateText, DropsSeconds) {
    IcuDefaults pinned;
    // One millisecond short of 09:06 still gives 09:05: the time is cut, not rounded.
    EXPECT_EQ(splash::formatDueTime(at(2026, 6, 15, 9, 5) + seconds{59} + milliseconds{999}),
              "06/15/2026 09:05AM");
}

TEST(SplashDateText, WritesAsciiWhateverTheUserLocale) {
    for (const char* locale : {"ar_EG", "zh_CN", "fa_IR", "ko_KR", "sv_SE"}) {
        IcuDefaults pinned("UTC", locale);
        EXPECT_EQ(splash::formatDueTime(at(2026, 6, 15, 21, 5)), "06/15/2026 09:05PM") << locale;
        EXPECT_EQ(splash::parseDueTime("06/15/2026 09:05PM"), at(2026, 6, 15, 21, 5)) << locale;
    }
}

TEST(SplashDateText, AcceptsTextInTheUserLocaleOnly) {
    // Swedish day periods are ASCII ("fm"/"em"), so older files may hold them.
    IcuDefaults pinned("UTC", "sv_SE");
    EXPECT_EQ(splash::parseDueTime("06/15/2026 09:05em"), at(2026, 6, 15, 21, 5));
    EXPECT_EQ(splash::parseDueTime("06/15/2026 12:30fm"), at(2026, 6, 15, 0, 30));

    // Changes the defaults while pinned still holds the original ones to put back. Text that
    // parsed a moment ago must now fail, so a parser that kept the first locale it saw would not
    // pass.
    IcuDefaults::set("UTC", "en_US");
    EXPECT_EQ(splash::parseDueTime("06/15/2026 09:05em"), std::nullopt);
}

TEST(SplashDateText, RejectsWhatIsNotADateInThePattern) {
    IcuDefaults pinned;
    for (const char* text : {"", "tomorrow", "06/15/2026", "06/15/2026 09:05",
                             "06/15/2026 9:05 PM x", "06/15/2026 09:05PMx", "13/45/2026 09:05PM",
                             "06/15/2026 13:05PM", "2026-06-15 09:05PM"}) {
        EXPECT_EQ(splash::parseDueTime(text), std::nullopt) << '"' << text << '"';
    }
    EXPECT_EQ(splash::parseDueTime(std::string(100000, '1')), std::nullopt);
}

TEST(SplashDateText, AllowsATrailingLineEnd) {
    IcuDefaults pinned;
    EXPECT_EQ(splash::parseDueTime("06/15/2026 09:05PM\n"), at(2026, 6, 15, 21, 5));
    EXPECT_EQ(splash::parseDueTime("06/15/2026 09:05PM\r\n"), at(2026, 6, 15, 21, 5));
}
