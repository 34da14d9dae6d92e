#pragma once
// When to try the event stream again. A connection that got through is replaced at once;
// attempts that keep failing before they get through wait longer each time, so a service
// that is down costs next to nothing.

#include <chrono>

namespace protocol {

class ReconnectPolicy {
  public:
    static constexpr std::chrono::milliseconds firstDelay{100};
    static constexpr std::chrono::milliseconds maxDelay{5000};

    // The connection reached open: the next loss is retried at once.
    void opened() {
        delay_ = std::chrono::milliseconds::zero();
        opened_ = true;
    }

    // The connection ended or failed; returns how long to wait before the next attempt.
    std::chrono::milliseconds lost();

  private:
    bool opened_ = false;
    std::chrono::milliseconds delay_{0};
};

} // namespace protocol
