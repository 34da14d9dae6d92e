// The run loop over Qt: default-mode sources wait while a menu is tracked and run once it
// closes; a repeating timer that fell due meanwhile fires once and keeps going.
#include "platform/runloop/QtRunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform::runloop;
using namespace std::chrono_literals;

namespace {

class RunLoopTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "runloop_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    // Runs the event loop for about ms (or until done() holds).
    static void spin(
        int ms, const std::function<bool()>& done = [] { return false; }) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QtRunLoop loop;
};

TEST_F(RunLoopTest, TimerThatFellDueDuringTrackingFiresOnceAfterwardsAndKeepsGoing) {
    int ticks = 0;
    auto timer = loop.addTimer(200ms, true, [&] { ++ticks; });
    spin(1000, [&] { return ticks >= 1; });
    ASSERT_EQ(ticks, 1);

    loop.beginTracking(); // right after a tick: the next two fall due while tracking
    spin(450);
    EXPECT_EQ(ticks, 1);
    loop.endTracking();
    // The held tick runs from the next pass of the loop, long before the next regular one.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 2) << "fell due twice, fires once";
    spin(1000, [&] { return ticks >= 4; });
    EXPECT_EQ(ticks, 4) << "and keeps its rhythm";
}

TEST_F(RunLoopTest, BytesThatArriveDuringTrackingAreHandledAfterwards) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int events = 0;
    auto watch = loop.watchFd(fds[0], FdCondition::readable, [&] {
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        ++events;
    });
    loop.beginTracking();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    spin(100);
    EXPECT_EQ(events, 0);
    loop.endTracking();
    spin(500, [&] { return events > 0; });
    EXPECT_EQ(events, 1);
    watch.reset();
    close(fds[0]);
    close(fds[1]);
}

TEST_F(RunLoopTest, RemovedSourceDropsItsWaitingActionAndMayRemoveItselfWhileRunning) {
    int a = 0;
    int b = 0;
    auto kept = loop.addTimer(5ms, false, [&] { ++a; });
    std::unique_ptr<Source> self;
    self = loop.addTimer(5ms, false, [&] {
        ++b;
        self.reset(); // as a one-shot retry does when it reschedules
    });
    loop.beginTracking();
    spin(50);
    kept.reset();
    loop.endTracking();
    spin(500, [&] { return b > 0; });
    spin(30);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_FALSE(self);
}

} // namespace
