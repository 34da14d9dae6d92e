#pragma once
// Holds back default-mode work while a menu is tracked. Each source has at most one waiting
// action, so a timer that fell due several times meanwhile fires once.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace platform::runloop {

class ModeGate {
  public:
    using Action = std::function<void()>;

    bool tracking() const { return tracking_; }
    void beginTracking() { tracking_ = true; }
    void endTracking() { tracking_ = false; }

    // Runs action now, or keeps it for source until tracking ends (a source that already has
    // a waiting action keeps that one).
    void deliver(std::uint64_t source, Action action);
    // The source is gone: its waiting action, if any, is dropped.
    void forget(std::uint64_t source);

    // Outside tracking: runs the action that has waited longest; false when none waits.
    bool runNextWaiting();

    std::uint64_t newSourceId() { return ++lastId_; }

  private:
    bool tracking_ = false;
    std::uint64_t lastId_ = 0;
    std::uint64_t order_ = 0;
    std::map<std::uint64_t, std::uint64_t> orderOf_;                    // source -> order
    std::map<std::uint64_t, std::pair<std::uint64_t, Action>> waiting_; // order -> source, action
};

} // namespace platform::runloop
