// Splash files holding dates the clock cannot hold. They are valid in the pattern, so they
// are read as the clock's ends: a far-future date is never due and left alone, a far-past one
// is due at once, and nothing overflows on the way. And what another user can leave in the
// settings folder (open to all) in place of the file: a FIFO, links, a huge file.
#include "CorrimontMenulet/splash/SplashDateText.h"
#include "CorrimontMenulet/splash/SplashSchedule.h"
#include "tests/splash/IcuDefaults.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;
namespace splash = menulet::splash;
using menulet::splash::SplashSchedule;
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

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes this process has read through read(2) and the like so far.
long long bytesRead() {
    std::ifstream in("/proc/self/io");
    for (std::string key; in >> key;) {
        long long value = 0;
        in >> value;
        if (key == "rchar:")
            return value;
    }
    return -1;
}

} // namespace

TEST(HostileSplashFile, FifosLinksAndHugeFilesNeitherHoldNorLeadTheTick) {
    IcuDefaults icu;
    char folder[] = "/tmp/hostile-splash-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string path = dir + "/splash";
    const std::string fifo = dir + "/fifo";
    const std::string victim = dir + "/victim";
    const std::string future = "12/31/2099 11:59PM";
    const auto now = sys_days{year{2026} / 6 / 15} + hours{12};

    enum class Plant { Fifo, LinkToFifo, LinkToFutureDate, HugeFile };
    struct Case {
        const char* name;
        Plant plant;
        bool due; // unreadable counts as overdue; too long for a date is never due
    };
    const Case cases[] = {
        {"a FIFO", Plant::Fifo, true},
        {"a link to a FIFO", Plant::LinkToFifo, true},
        {"a link to a file holding a future date", Plant::LinkToFutureDate, true},
        {"a 64 MiB file", Plant::HugeFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : {path, fifo, victim})
            fs::remove(p);
        switch (c.plant) {
        case Plant::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            break;
        case Plant::LinkToFifo:
            ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
            fs::create_symlink(fifo, path);
            break;
        case Plant::LinkToFutureDate:
            std::ofstream(victim) << future;
            fs::create_symlink(victim, path);
            break;
        case Plant::HugeFile:
            std::ofstream(path).close();
            fs::resize_file(path, 64 << 20);
            break;
        }

        SplashSchedule schedule(path, [&] { return now; });
        const long long before = bytesRead();
        auto tick = std::async(std::launch::async, [&] { return schedule.takeDue(); });
        if (tick.wait_for(seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the tick is held";
            // A writer lets the blocked open go on.
            for (const auto& p : {path, fifo})
                if (int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
        }
        EXPECT_EQ(tick.get(), c.due);
        EXPECT_LT(bytesRead() - before, 1 << 20) << "read no more than a date can hold";

        if (c.due) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << "rewritten in place";
            EXPECT_EQ(contentOf(path), splash::formatDueTime(now + hours{24}));
        } else {
            EXPECT_EQ(fs::file_size(path), std::uintmax_t{64} << 20) << "left as it is";
        }
        if (c.plant == Plant::LinkToFifo) {
            EXPECT_TRUE(fs::is_fifo(fifo));
        }
        if (c.plant == Plant::LinkToFutureDate) {
            EXPECT_EQ(contentOf(victim), future) << "the link's target is not touched";
        }
    }
    fs::remove_all(folder);
}
