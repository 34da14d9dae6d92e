#pragma once
// The main thread's run loop as the agent sees it. Every source here belongs to the default
// mode: while a menu is being tracked its actions wait and run once the menu has closed.

#include <chrono>
#include <functional>
#include <memory>

namespace platform::runloop {

using Action = std::function<void()>;

// A scheduled source; destroying the handle removes it from the run loop.
class Source {
  public:
    virtual ~Source() = default;
};

enum class FdCondition { readable, writable };

class RunLoop {
  public:
    virtual ~RunLoop() = default;

    // Fires after interval, then (repeats) every interval. A repeating timer that falls due
    // while a menu is open fires once when it closes and keeps its rhythm.
    virtual std::unique_ptr<Source> addTimer(std::chrono::milliseconds interval, bool repeats,
                                             Action action) = 0;

    // The monotonic clock the timers run by.
    virtual std::chrono::steady_clock::time_point monotonicTime() const = 0;

    // Runs action while fd is in the condition (level-triggered: again and again until the
    // condition is gone or the source removed).
    virtual std::unique_ptr<Source> watchFd(int fd, FdCondition condition, Action action) = 0;
};

} // namespace platform::runloop
