#include "platform/runloop/QtRunLoop.h"

#include <QSocketNotifier>
#include <QTimer>

namespace platform::runloop {
namespace {

// Deletes the Qt object now, or later when its own signal is on the stack.
struct Guard {
    bool inSignal = false;
};

template <class QtObject> class QtSource : public Source {
  public:
    QtSource(std::shared_ptr<ModeGate> gate, QtObject* object, std::shared_ptr<Guard> guard,
             std::uint64_t id)
        : gate_(std::move(gate)), object_(object), guard_(std::move(guard)), id_(id) {}
    ~QtSource() override {
        gate_->forget(id_);
        object_->disconnect();
        // Stopped now, even when deleted later: the fd may be closed right after this.
        if constexpr (std::is_same_v<QtObject, QTimer>)
            object_->stop();
        else
            object_->setEnabled(false);
        if (guard_->inSignal)
            object_->deleteLater();
        else
            delete object_;
    }
    QtSource(const QtSource&) = delete;
    QtSource& operator=(const QtSource&) = delete;

  private:
    std::shared_ptr<ModeGate> gate_;
    QtObject* object_;
    std::shared_ptr<Guard> guard_;
    std::uint64_t id_;
};

} // namespace

QtRunLoop::QtRunLoop() : gate_(std::make_shared<ModeGate>()) {}
QtRunLoop::~QtRunLoop() = default;

std::unique_ptr<Source> QtRunLoop::addTimer(std::chrono::milliseconds interval, bool repeats,
                                            Action action) {
    auto* timer = new QTimer;
    timer->setSingleShot(!repeats);
    timer->setTimerType(Qt::PreciseTimer); // keeps the rhythm of a repeating timer
    auto guard = std::make_shared<Guard>();
    const auto id = gate_->newSourceId();
    QObject::connect(timer, &QTimer::timeout, [gate = gate_, guard, id, action] {
        auto keep = guard;
        keep->inSignal = true;
        gate->deliver(id, action);
        keep->inSignal = false;
    });
    timer->start(interval);
    return std::make_unique<QtSource<QTimer>>(gate_, timer, guard, id);
}

std::unique_ptr<Source> QtRunLoop::watchFd(int fd, FdCondition condition, Action action) {
    auto* notifier = new QSocketNotifier(
        fd, condition == FdCondition::readable ? QSocketNotifier::Read : QSocketNotifier::Write);
    auto guard = std::make_shared<Guard>();
    const auto id = gate_->newSourceId();
    QObject::connect(notifier, &QSocketNotifier::activated,
                     [gate = gate_, guard, id, action, notifier] {
                         auto keep = guard;
                         keep->inSignal = true;
                         if (gate->tracking()) {
                             // Level-triggered: keep quiet until the menu closes, then look
                             // again whether the condition still holds.
                             notifier->setEnabled(false);
                             gate->deliver(id, [notifier] { notifier->setEnabled(true); });
                         } else {
                             action();
                         }
                         keep->inSignal = false;
                     });
    return std::make_unique<QtSource<QSocketNotifier>>(gate_, notifier, guard, id);
}

void QtRunLoop::beginTracking() {
    gate_->beginTracking();
}

void QtRunLoop::endTracking() {
    gate_->endTracking();
    // After the current event (the menu's choice is handled first), as the run loop would
    // on returning to its default mode.
    QTimer::singleShot(0, [gate = gate_] {
        while (gate->runNextWaiting()) {
        }
    });
}

bool QtRunLoop::tracking() const {
    return gate_->tracking();
}

} // namespace platform::runloop
