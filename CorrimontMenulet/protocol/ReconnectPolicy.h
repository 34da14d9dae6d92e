#pragma once
// When to try the event stream again. A connection that lived (it stayed open for livedAfter)
// is replaced at once; attempts that fail, and connections that end sooner, whatever they
// delivered (a service that accepts, sends a line and closes), wait longer each time, so a
// service that is down or broken costs next to nothing. The longest pause stays under a
// second, so a service that comes back is found within one.

#include <chrono>

namespace menulet::protocol {

class ReconnectPolicy {
  public:
    static constexpr std::chrono::milliseconds firstDelay{100};
    static constexpr std::chrono::milliseconds maxDelay{800};
    // How long an open connection must last to count as having lived. Bytes alone do not
    // count: a service that sends one line and closes would be reconnected at once for ever.
    static constexpr std::chrono::milliseconds livedAfter{1000};

    // The connection stayed open for livedAfter: the next loss is retried
    // at once and the pauses start small again.
    void lived() {
        delay_ = std::chrono::milliseconds::zero();
        lived_ = true;
    }

    // The connection ended or failed; returns how long to wait before the next attempt.
    std::chrono::milliseconds lost();

  private:
    bool lived_ = false;
    std::chrono::milliseconds delay_{0};
};

} // namespace menulet::protocol
