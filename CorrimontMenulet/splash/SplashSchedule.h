#pragma once
// When the console's daily splash is due. The schedule lives in a one-line file in the
// product's settings folder; memory only helps out while that file cannot be written.

#include "platform/bundle/ProductPaths.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace menulet::splash {

class SplashSchedule {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static Clock systemClock();

    explicit SplashSchedule(std::string path = std::string(platform::bundle::product::splashFile),
                            Clock clock = systemClock());

    // One timer tick's decision. True when the splash is due; before returning true it has
    // already written the next due time (now + 86400 s) atomically, or, when the file cannot
    // hold it, kept it in memory for the rest of the run.
    //
    // A file that is missing, unreadable, not a regular file (a FIFO, a symbolic link) or not
    // 7-bit ASCII counts as 5000 s overdue; the rewrite then puts a regular file in its place.
    // A text that is not a date in the pattern (a file longer than any date included) is
    // never due and is left as it is.
    bool takeDue();

  private:
    using TimePoint = std::chrono::system_clock::time_point;

    std::optional<TimePoint> storedTime(TimePoint now) const;
    void writeNextDue(TimePoint next);

    std::string path_;
    Clock clock_;
    // Set only after a failed write, cleared by the next one that succeeds.
    std::optional<TimePoint> heldNextDue_;
};

} // namespace menulet::splash
