#include "CorrimontMenulet/splash/SplashSchedule.h"
#include "platform/files/Files.h"
#include "tests/splash/IcuDefaults.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono;
using TimePoint = system_clock::time_point;
using menulet::splash::SplashSchedule;

namespace {

TimePoint at(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

class SplashScheduleTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "splash-test-XXXXXX").string();
        // mkdtemp replaces the X's inside tmpl itself, so dir_ can be taken from tmpl only after
        // this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "splash").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A schedule whose clock the test moves by hand.
    SplashSchedule schedule(const std::string& path) {
        return SplashSchedule(path, [this] { return now_; });
    }
    std::optional<std::string> content() const { return platform::files::readAll(path_); }
    void write(const std::string& text) const {
        ASSERT_TRUE(platform::files::writeAtomically(path_, text).ok);
    }

    // Also undoes the locale changes that tests make through IcuDefaults::set, since its
    // destructor restores what was there before the fixture.
    IcuDefaults icu_;
    fs::path dir_;
    std::string path_;
    TimePoint now_ = at(2026, 6, 15, 12, 0, 30);
};

TEST_F(SplashScheduleTest, DecidesFromTheFileAndRewritesItOnlyWhenDue) {
    struct Case {
        const char* name;
        std::optional<std::string> file; // nullopt: no file
        TimePoint now;
        bool due;
    };
    // Due means strictly later than the stored time: with 12:00PM stored, 12:00:00 is too early
    // and 12:00:30 is not. ASCII text that does not parse is not due and stays as it is, but the
    // two texts with non-ASCII bytes are due, even the one that starts with a time still ahead.
    const Case cases[] = {
        {"no file", std::nullopt, at(2026, 6, 15, 12, 0, 30), true},
        {"a time in the future", "06/15/2026 12:01PM", at(2026, 6, 15, 12, 0, 30), false},
        {"a day ahead", "06/16/2026 12:00PM", at(2026, 6, 15, 12, 0, 30), false},
        {"one minute past", "06/15/2026 11:59AM", at(2026, 6, 15, 12, 0, 30), true},
        {"seconds into the stored minute", "06/15/2026 12:00PM", at(2026, 6, 15, 12, 0, 30), true},
        {"exactly the stored time", "06/15/2026 12:00PM", at(2026, 6, 15, 12, 0, 0), false},
        {"a year past", "06/15/2025 11:59AM", at(2026, 6, 15, 12, 0, 30), true},
        {"empty file", "", at(2026, 6, 15, 12, 0, 30), false},
        {"a word", "tomorrow", at(2026, 6, 15, 12, 0, 30), false},
        {"a past date with junk after it", "06/15/2026 11:59AM!", at(2026, 6, 15, 12, 0, 30),
         false},
        {"non-ASCII bytes", "06/15/2026 12:01PM\xC3\xA9", at(2026, 6, 15, 12, 0, 30), true},
        {"a date in Arabic digits",
         "\xD9\xA0\xD9\xA6/\xD9\xA1\xD9\xA6/\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA6 "
         "\xD9\xA1\xD9\xA2:\xD9\xA0\xD9\xA0\xD9\x85",
         at(2026, 6, 15, 12, 0, 30), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        if (c.file)
            write(*c.file);
        now_ = c.now;
        auto splash = schedule(path_);

        EXPECT_EQ(splash.takeDue(), c.due);
        // The due cases share the clock 12:00:30, so one text fits them all. The year-old time
        // shows that the 24 hours count from now, not from the stored time.
        if (c.due) {
            // Written before the caller asks the console, 24 hours on, seconds dropped.
            EXPECT_EQ(content(), "06/16/2026 12:00PM");
        } else {
            EXPECT_EQ(content(), c.file);
        }
    }
}

TEST_F(SplashScheduleTest, ComesOnceADayAcrossTicksAndRuns) {
    EXPECT_TRUE(schedule(path_).takeDue());

    // Another run reads the schedule back from the file.
    // The file holds 06/16 12:00PM: seconds are dropped, so the splash falls due at the first
    // tick after that minute begins, not at 12:00:30.
    auto splash = schedule(path_);
    for (int tick = 0; tick < 2879; ++tick) { // 30-second ticks up to 06/16 12:00:00
        now_ += seconds{30};
        ASSERT_FALSE(splash.takeDue()) << "tick " << tick;
    }
    // This is tick 2880, 12:00:30 on 06/16. The second call at the same instant gives false
    // because the file already names the next day.
    now_ += seconds{30};
    EXPECT_TRUE(splash.takeDue());
    EXPECT_EQ(content(), "06/17/2026 12:00PM");
    EXPECT_FALSE(splash.takeDue());
}

TEST_F(SplashScheduleTest, FileThatCannotBeWrittenGivesOneSplashPerDayNotPerTick) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"folder missing", (dir_ / "settings" / "splash").string()},
        {"a folder where the file should be", (dir_ / "taken").string()},
    };
    fs::create_directory(dir_ / "taken");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now_ = at(2026, 6, 15, 12, 0, 30);
        auto splash = schedule(c.path);

        EXPECT_TRUE(splash.takeDue());
        int splashes = 0;
        // With nothing on disk, only the object itself can remember the next time. The last tick
        // stands exactly 24 hours on and is still not due, whereas a stored text, having lost its
        // seconds, would be due by then.
        for (int tick = 0; tick < 2880; ++tick) {
            now_ += seconds{30};
            splashes += splash.takeDue() ? 1 : 0;
        }
        EXPECT_EQ(splashes, 0);
        now_ += seconds{60};
        EXPECT_TRUE(splash.takeDue()) << "the next day's splash still comes";
        EXPECT_FALSE(splash.takeDue());
    }
}

TEST_F(SplashScheduleTest, WritesToTheFileAgainOnceItsFolderAppears) {
    std::string path = (dir_ / "settings" / "splash").string();
    auto splash = schedule(path);
    EXPECT_TRUE(splash.takeDue());

    fs::create_directory(dir_ / "settings");
    now_ += hours{24} + minutes{1};
    EXPECT_TRUE(splash.takeDue());
    EXPECT_EQ(platform::files::readAll(path), "06/17/2026 12:01PM");

    // From now on the file rules: an earlier time in it makes the splash due again.
    ASSERT_TRUE(platform::files::writeAtomically(path, "06/16/2026 12:00PM").ok);
    EXPECT_TRUE(splash.takeDue());
}

TEST_F(SplashScheduleTest, RoundTripsInAsciiUnderNonEnglishLocales) {
    for (const char* locale : {"ar_EG", "zh_CN"}) {
        SCOPED_TRACE(locale);
        IcuDefaults::set("UTC", locale);
        fs::remove(path_);
        now_ = at(2026, 6, 15, 12, 0, 30);

        EXPECT_TRUE(schedule(path_).takeDue());
        EXPECT_EQ(content(), "06/16/2026 12:00PM");

        auto splash = schedule(path_);
        // At 06/16 11:00:30 the splash must still wait. Text in Arabic digits would count as due
        // here, so this also catches a locale leaking into the file.
        now_ += hours{23};
        EXPECT_FALSE(splash.takeDue());
        now_ += hours{1} + minutes{1};
        EXPECT_TRUE(splash.takeDue());
    }
}

TEST_F(SplashScheduleTest, HonoursAFileWrittenInTheUserLocale) {
    IcuDefaults::set("UTC", "sv_SE");
    write("06/15/2026 01:00em"); // 13:00, still ahead
    EXPECT_FALSE(schedule(path_).takeDue());
    EXPECT_EQ(content(), "06/15/2026 01:00em");

    // Unreadable text is not due either, so the time ahead alone would not prove that Swedish is
    // understood; a past one that comes due does. The rewrite then uses PM, not "em".
    write("06/15/2026 11:00fm");
    EXPECT_TRUE(schedule(path_).takeDue());
    EXPECT_EQ(content(), "06/16/2026 12:00PM");
}

} // namespace
