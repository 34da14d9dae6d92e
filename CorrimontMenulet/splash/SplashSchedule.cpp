#include "CorrimontMenulet/splash/SplashSchedule.h"

#include "CorrimontMenulet/splash/SplashDateText.h"
#include "CorrimontMenulet/splash/SplashFile.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <utility>

namespace menulet::splash {

namespace {

constexpr std::chrono::seconds unreadableAge{5000};
constexpr std::chrono::seconds splashInterval{86400};

bool isAscii(const std::string& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

SplashSchedule::Clock SplashSchedule::systemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

SplashSchedule::SplashSchedule(std::string path, Clock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {}

bool SplashSchedule::takeDue() {
    const TimePoint now = clock_();
    auto stored = storedTime(now);
    // A time equal to now is not yet due.
    if (!stored || !(*stored < now))
        return false;
    // After a failed write the file may still look overdue, so the held time must have passed as
    // well.
    if (heldNextDue_ && !(*heldNextDue_ < now))
        return false;
    writeNextDue(now + splashInterval);
    return true;
}

std::optional<SplashSchedule::TimePoint> SplashSchedule::storedTime(TimePoint now) const {
    auto bytes = readSplashFile(path_);
    if (!bytes || !isAscii(*bytes))
        return now - unreadableAge;
    return parseDueTime(*bytes);
}

void SplashSchedule::writeNextDue(TimePoint next) {
    std::string text = formatDueTime(next);
    const auto written = text.empty() || !isAscii(text)
                             ? platform::files::Outcome::failed("due time has no ASCII text")
                             : platform::files::writeAtomically(path_, text);
    if (written.ok) {
        heldNextDue_.reset();
        return;
    }
    // Without this the splash would come at every tick for as long as the file cannot be written.
    heldNextDue_ = next;
    platform::log::line("splash file not written: " + written.why);
}

} // namespace menulet::splash
