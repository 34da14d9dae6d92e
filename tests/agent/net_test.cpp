// The TCP clients against small listeners on free loopback ports: the blocking socket with
// its bounded waits, and the run-loop stream's events.
#include "platform/net/NetFailure.h"
#include "platform/net/TcpClientStream.h"
#include "platform/net/TcpSocket.h"
#include "platform/runloop/QtRunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform::net;
using namespace std::chrono_literals;

namespace {

// A listening socket on 127.0.0.1 and a free port.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is zero, which lets the kernel pick a free one; getsockname
        // below finds out which.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // From here on the kernel completes connections by itself, so a test can connect first and
        // accept afterwards on a single thread.
        listen(fd, 8);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // Blocks until a connection is there. The caller owns the returned descriptor and has to close
    // it.
    int accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A port nothing listens on (bound, never listening, so no one else takes it meanwhile).
struct ClosedPort {
    // Holds the port only as long as the object lives, so it must outlast the connection attempt.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    ClosedPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~ClosedPort() { close(fd); }
};

TEST(TcpSocket, WritesReadsAndSeesTheEnd) {
    Listener l;
    TcpSocket s;
    s.connect("127.0.0.1", l.port);
    EXPECT_TRUE(s.isConnected());
    EXPECT_TRUE(fcntl(l.fd, F_GETFD) & FD_CLOEXEC);
    const int peer = l.accept();
    s.write("gotobackup\n");
    char got[64] = {};
    // Ten letters and the line feed. The buffer is zero-filled, so the text stays terminated for
    // the comparison below.
    ASSERT_EQ(read(peer, got, sizeof got), 11);
    EXPECT_STREQ(got, "gotobackup\n");

    ASSERT_EQ(write(peer, "gotoresult:1\n", 13), 13);
    // Closed before the client reads: the 13 bytes already sent must still arrive, and only then
    // the end.
    close(peer);
    std::string buffer = "kept:";
    // Appends, so a caller can gather a split reply in one buffer.
    s.readInto(buffer);
    EXPECT_EQ(buffer, "kept:gotoresult:1\n");
    // Meeting the end is not a failure: the read returns normally and only the connected state
    // changes. Reading once more after that throws.
    s.readInto(buffer);
    EXPECT_FALSE(s.isConnected()) << "the end of the stream closes it";
    EXPECT_THROW(s.readInto(buffer), Failure);
    s.close(); // harmless twice
}

TEST(TcpSocket, FailuresCarryAReason) {
    ClosedPort closed;
    TcpSocket refused;
    // Caught by hand because the reason in the text is checked, not only the type.
    try {
        refused.connect("127.0.0.1", closed.port);
        FAIL() << "connected to a closed port";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("connect failed"), std::string::npos) << e.what();
    }
    TcpSocket unknown;
    // The invalid top-level domain is reserved and never resolves, so this tests a failed lookup.
    EXPECT_THROW(unknown.connect("no.such.host.invalid", 1), Failure);
    TcpSocket unconnected;
    EXPECT_THROW(unconnected.write("x"), Failure);
}

TEST(TcpSocket, APeerThatSaysNothingRunsOutTheReplyLimit) {
    Listener l;
    TcpSocket s(Limits{1000ms, 200ms});
    s.connect("127.0.0.1", l.port);
    // Kept open during the read; a closed peer would give the end of the stream instead of a
    // timeout.
    const int peer = l.accept();
    std::string buffer;
    EXPECT_THROW(s.readInto(buffer), Timeout);
    close(peer);
}

TEST(TcpSocket, ATricklingPeerCannotStretchTheReplyLimit) {
    Listener l;
    // The 300 ms span all the reads for one reply. A byte comes about every 20 ms, so a limit
    // restarted by each read would never run out.
    TcpSocket s(Limits{1000ms, 300ms});
    s.connect("127.0.0.1", l.port);
    const int peer = l.accept();
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
        while (!stop) {
            if (write(peer, "x", 1) != 1)
                break;
            std::this_thread::sleep_for(20ms);
        }
    });
    std::string buffer;
    bool timedOut = false;
    // Bounds a failing run: 1000 reads at that pace take about 20 seconds instead of forever.
    for (int i = 0; i < 1000 && !timedOut; ++i) {
        try {
            s.readInto(buffer);
        } catch (const Timeout&) {
            timedOut = true;
        }
    }
    // The thread has to be stopped and joined before the peer is closed, or it could write to a
    // descriptor number already in use for something else.
    stop = true;
    trickle.join();
    close(peer);
    EXPECT_TRUE(timedOut);
}

class StreamTest : public testing::Test, public StreamDelegate {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does. Static storage also keeps it to one application for the process.
        static int argc = 1;
        static char name[] = "net_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    void handleStreamEvent(ClientStream& s, StreamEvent e) override {
        events.push_back(static_cast<int>(e));
        if (e == StreamEvent::hasBytesAvailable) {
            // Deliberately small: 12 bytes need at least three reads, so bytes left unread have to
            // raise further events.
            char buffer[4];
            const auto n = s.read(buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
        }
        if (e == StreamEvent::errorOccurred || e == StreamEvent::endEncountered)
            stream.reset(); // the controller replaces the stream from here
    }
    // Gives up after three seconds without failing; the checks after each call notice an unmet
    // condition.
    void spinUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000 && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The order matters: members are destroyed in reverse, so the stream goes before the opener
    // and the loop it runs on.
    platform::runloop::QtRunLoop loop;
    TcpStreamOpener opener{loop};
    std::unique_ptr<ClientStream> stream;
    std::vector<int> events;
    std::string received;
};

TEST_F(StreamTest, OpensReadsInPiecesAndEnds) {
    Listener l;
    stream = opener.open("127.0.0.1", l.port, *this);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(events.empty()) << "events come from the run loop, never from open()";
    const int peer = l.accept();
    ASSERT_EQ(write(peer, "hello world\n", 12), 12);
    // Data and end may both be waiting when the loop first runs; the data must still be delivered
    // in full before the end is reported.
    close(peer);
    spinUntil([&] { return !stream; });
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], 1);
    EXPECT_EQ(events[1], 4);
    EXPECT_EQ(events.back(), 16);
    EXPECT_EQ(received, "hello world\n");
    EXPECT_EQ(std::count(events.begin(), events.end(), 4), 1) << "space available once";
}

TEST_F(StreamTest, NothingListeningIsAnErrorEvent) {
    ClosedPort closed;
    stream = opener.open("127.0.0.1", closed.port, *this);
    ASSERT_TRUE(stream);
    spinUntil([&] { return !stream; });
    // A refused connection gives the error alone, with no open before it and no end after it.
    EXPECT_EQ(events, std::vector<int>{8});
    // An address that cannot be used is reported at once by a null stream, not by an event.
    EXPECT_FALSE(opener.open("not an address", 1, *this)) << "cannot even be created";
}

} // namespace
