// Splash files holding dates the clock cannot hold. They are valid in the pattern, so they
// are read as the clock's ends: a far-future date is never due and left alone, a far-past one
// is due at once, and nothing overflows on the way.
#include "../splash/IcuDefaults.h"
#include "SplashDateText.h"
#include "SplashSchedule.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono;
using splash::TimePoint;

TEST(HostileSplashFile, DatesBeyondTheClockAreHeldAtItsEnds) {
    IcuDefaults icu;
    struct Case {
        const char* text;
        TimePoint expected;
    };
    const Case cases[] = {
        {"12/31/9999 11:59PM", TimePoint::max()},
        {"04/12/2262 12:00AM", TimePoint::max()},
        {"01/01/0001 12:00AM", TimePoint::min()},
        {"09/21/1677 12:00AM", TimePoint::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splash::parseDueTime(c.text), c.expected) << c.text;
    // The last minutes the clock holds still read as themselves.
    const auto inside = splash::parseDueTime("04/11/2262 12:00AM");
    ASSERT_TRUE(inside);
    EXPECT_LT(*inside, TimePoint::max());
    EXPECT_EQ(splash::parseDueTime(splash::formatDueTime(*inside)), inside);
}

TEST(HostileSplashFile, FarFutureIsNeverDueFarPastIsDueOnce) {
    IcuDefaults icu;
    char folder[] = "/tmp/hostile-splash-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/splash";
    const auto now = sys_days{year{2026} / 6 / 15} + hours{12};
    auto content = [&] {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    std::ofstream(path) << "12/31/9999 11:59PM";
    SplashSchedule future(path, [&] { return now; });
    EXPECT_FALSE(future.takeDue());
    EXPECT_EQ(content(), "12/31/9999 11:59PM");

    std::ofstream(path, std::ios::trunc) << "01/01/0001 12:00AM";
    SplashSchedule past(path, [&] { return now; });
    EXPECT_TRUE(past.takeDue());
    EXPECT_EQ(content(), splash::formatDueTime(now + hours{24}));
    EXPECT_FALSE(past.takeDue());
    fs::remove_all(folder);
}
