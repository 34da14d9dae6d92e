#pragma once
// The run loop over Qt's event loop (QTimer, QSocketNotifier). beginTracking/endTracking
// switch to the menu-tracking mode and back; the status menu calls them as it opens and
// closes. Needs a QCoreApplication (or QApplication) on this thread.

#include "platform/runloop/ModeGate.h"
#include "platform/runloop/RunLoop.h"

#include <memory>

namespace platform::runloop {

class QtRunLoop : public RunLoop {
  public:
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    std::unique_ptr<Source> addTimer(std::chrono::milliseconds interval, bool repeats,
                                     Action action) override;
    std::unique_ptr<Source> watchFd(int fd, FdCondition condition, Action action) override;
    std::chrono::steady_clock::time_point monotonicTime() const override {
        return std::chrono::steady_clock::now();
    }

    void beginTracking();
    void endTracking(); // held-back sources run right after the current event
    bool tracking() const;

  private:
    std::shared_ptr<ModeGate> gate_;
};

} // namespace platform::runloop
