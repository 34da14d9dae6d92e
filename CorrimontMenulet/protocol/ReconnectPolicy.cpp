/*
 * Turns each lost connection into a wait before the next attempt, using the state that lived()
 * leaves.
 */
#include "CorrimontMenulet/protocol/ReconnectPolicy.h"

#include <algorithm>

namespace menulet::protocol {

std::chrono::milliseconds ReconnectPolicy::lost() {
    if (lived_) {
        lived_ = false;
        return std::chrono::milliseconds::zero();
    }
    // Losses in a row wait 100, 200, 400, 800, 1600, 3200, then 5000 ms each.
    delay_ =
        delay_ == std::chrono::milliseconds::zero() ? firstDelay : std::min(delay_ * 2, maxDelay);
    return delay_;
}

} // namespace menulet::protocol
