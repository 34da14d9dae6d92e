/*
 * Runs actions at once or, during tracking, parks them in two maps that must change together:
 * source to order number, and order number to action. Numbers only rise, so the first key is the
 * oldest.
 */
#include "platform/runloop/ModeGate.h"

namespace platform::runloop {

void ModeGate::deliver(std::uint64_t source, Action action) {
    if (!tracking_) {
        action();
        return;
    }
    if (orderOf_.contains(source))
        return;
    orderOf_[source] = ++order_;
    waiting_[order_] = {source, std::move(action)};
}

void ModeGate::forget(std::uint64_t source) {
    auto it = orderOf_.find(source);
    if (it == orderOf_.end())
        return;
    waiting_.erase(it->second);
    orderOf_.erase(it);
}

bool ModeGate::runNextWaiting() {
    if (tracking_ || waiting_.empty())
        return false;
    // Extracting the entry keeps the action alive while it runs, even if it forgets its own
    // source.
    auto node = waiting_.extract(waiting_.begin());
    orderOf_.erase(node.mapped().first);
    node.mapped().second(); // may add or remove sources, even this gate's entries
    return true;
}

} // namespace platform::runloop
