// The TCP clients against small listeners on free loopback ports: the blocking socket with
// its bounded waits, and the run-loop stream's events.
#include "platform/net/NetFailure.h"
#include "platform/net/PeerOwner.h"
#include "platform/net/TcpClientStream.h"
#include "platform/net/TcpSocket.h"
#include "platform/runloop/QtRunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cstdlib>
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
        // Port 0 is still in the zeroed address here, so the kernel picks a free one; getsockname
        // below reads back which.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // From here the kernel completes handshakes by itself and queues up to about 8 of them, so
        // a test can connect first and call accept() afterwards on the same thread.
        listen(fd, 8);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // The caller owns the returned descriptor and has to close it; the destructor closes only the
    // listening one.
    int accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A port nothing listens on (bound, never listening, so no one else takes it meanwhile).
struct ClosedPort {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    ClosedPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding reserves the port, and without a listen() the kernel refuses connections to it.
        // The descriptor has to stay open until the test is done, or another process could be
        // given the port.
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
    // Ten letters and the newline make 11 bytes. The zeroed 64-byte array leaves a terminator
    // after them for the string comparison.
    ASSERT_EQ(read(peer, got, sizeof got), 11);
    EXPECT_STREQ(got, "gotobackup\n");

    ASSERT_EQ(write(peer, "gotoresult:1\n", 13), 13);
    // Closing does not discard the 13 bytes already sent: the client still reads them first and
    // meets the end of the stream only on its next read.
    close(peer);
    std::string buffer = "kept:";
    // readInto appends, so the text already in the buffer has to survive in front of the reply.
    s.readInto(buffer);
    EXPECT_EQ(buffer, "kept:gotoresult:1\n");
    // Meeting the end is not a failure: this call returns normally and leaves the socket closed.
    // Only a further read, on the closed socket, throws.
    s.readInto(buffer);
    EXPECT_FALSE(s.isConnected()) << "the end of the stream closes it";
    EXPECT_THROW(s.readInto(buffer), Failure);
    s.close(); // harmless twice
}

TEST(TcpSocket, FailuresCarryAReason) {
    ClosedPort closed;
    TcpSocket refused;
    try {
        refused.connect("127.0.0.1", closed.port);
        FAIL() << "connected to a closed port";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("connect failed"), std::string::npos) << e.what();
    }
    TcpSocket unknown;
    // The .invalid top-level domain is reserved and never resolves, so this fails at the name
    // lookup, before any port matters.
    EXPECT_THROW(unknown.connect("no.such.host.invalid", 1), Failure);
    TcpSocket unconnected;
    EXPECT_THROW(unconnected.write("x"), Failure);
}

TEST(TcpSocket, APeerThatSaysNothingRunsOutTheReplyLimit) {
    Listener l;
    TcpSocket s(Limits{1000ms, 200ms});
    s.connect("127.0.0.1", l.port);
    // The accepted end stays open and silent until after the read; if it were closed, the client
    // would see the end of the stream and not a timeout.
    const int peer = l.accept();
    std::string buffer;
    EXPECT_THROW(s.readInto(buffer), Timeout);
    close(peer);
}

TEST(TcpSocket, ATricklingPeerCannotStretchTheReplyLimit) {
    Listener l;
    TcpSocket s(Limits{1000ms, 300ms});
    s.connect("127.0.0.1", l.port);
    const int peer = l.accept();
    std::atomic<bool> stop = false;
    // A byte every 20 ms keeps each single wait far below 300 ms. A limit that started afresh with
    // each byte or each readInto call would therefore never run out; it has to span the calls.
    std::thread trickle([&] {
        while (!stop) {
            if (write(peer, "x", 1) != 1)
                break;
            std::this_thread::sleep_for(20ms);
        }
    });
    std::string buffer;
    bool timedOut = false;
    // The count bounds the test if the limit never strikes: 1000 reads at about 20 ms each end
    // after some 20 seconds.
    for (int i = 0; i < 1000 && !timedOut; ++i) {
        try {
            s.readInto(buffer);
        } catch (const Timeout&) {
            timedOut = true;
        }
    }
    stop = true;
    // The thread uses peer and stop by reference, so it has to be finished before peer is closed
    // and its number can be reused.
    trickle.join();
    close(peer);
    EXPECT_TRUE(timedOut);
}

// ---- the peer's owner -------------------------------------------------------------------

// As the kernel prints them on this (little-endian) machine: a listener of uid 1001 on
// 127.0.0.1:9560, the socket it accepted from our port 54321, ours, and what is left of two
// that it closed (TIME_WAIT records, in TIME_WAIT and FIN_WAIT2, shown as root's).
constexpr std::string_view table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n"
    "   0: 0100007F:2558 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 "
    "31001 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:2558 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1001        0 "
    "31002 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:D431 0100007F:2558 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "31003 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0100007F:2558 0100007F:D432 06 00000000:00000000 03:00001770 00000000     0        0 "
    "0 3 0000000000000000\n"
    "   4: 0100007F:2558 0100007F:D434 05 00000000:00000000 03:00001733 00000000     0        0 "
    "0 3 0000000000000000\n";

TEST(PeerOwner, IsTheEntryWithBothEndsAndNoneInTimeWait) {
    const TableEndpoint service{"0100007F", 9560};
    struct Case {
        const char* name;
        TableEndpoint local, remote;
        std::optional<uid_t> owner;
    };
    // Ports are hexadecimal in the table and plain numbers here: 2558 is 9560, D431 is 54321, D432
    // is 54322 and D434 is 54324. The two closed cases match a row at both ends, yet must give no
    // owner, since uid 0 there would pass for root. Port 54323 is in no row.
    const Case cases[] = {
        {"the accepted socket", service, {"0100007F", 54321}, 1001},
        {"ours, ends swapped", {"0100007F", 54321}, service, 1000},
        {"in TIME_WAIT (shown as root's)", service, {"0100007F", 54322}, std::nullopt},
        {"closed, in FIN_WAIT2 (shown as root's)", service, {"0100007F", 54324}, std::nullopt},
        {"gone", service, {"0100007F", 54323}, std::nullopt},
        {"another address", {"0200007F", 9560}, {"0100007F", 54321}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownerInTable(table, c.local, c.remote), c.owner);
    }
    EXPECT_EQ(ownerInTable("", service, {"0100007F", 54321}), std::nullopt);
}

TEST(PeerOwner, OfRealConnectionsOverIPv4AndToAListenerOnBothFamilies) {
    Listener v4;
    TcpSocket s;
    EXPECT_EQ(s.peerOwner(), std::nullopt) << "not connected";
    s.connect("127.0.0.1", v4.port);
    // This process holds both ends, so its own uid is expected throughout; the 1001 and 1000 of
    // the table test are what tell the two ends apart.
    EXPECT_EQ(s.peerOwner(), geteuid()) << "found before the listener accepted";
    const int accepted = v4.accept();
    EXPECT_EQ(s.peerOwner(), geteuid());

    // Where /proc is not there, nobody can be found.
    char empty[] = "/tmp/peer-owner-XXXXXX";
    // mkdtemp writes the generated name over the X's, which is why the path is a writable array.
    ASSERT_TRUE(mkdtemp(empty));
    int fd = -1;
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(v4.port));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    }
    EXPECT_EQ(peerOwner(fd), geteuid());
    // The second argument takes the place of /proc: the same live connection has no owner when the
    // tables cannot be found under it.
    EXPECT_EQ(peerOwner(fd, empty), std::nullopt);
    close(fd);
    rmdir(empty);
    close(accepted);

    // A peer that wrote and closed at once: what is left of its socket has no owner.
    Listener writer;
    TcpSocket gone;
    gone.connect("127.0.0.1", writer.port);
    const int closing = writer.accept();
    ASSERT_EQ(write(closing, "display_message hello\n", 22), 22);
    close(closing);
    std::optional<uid_t> owner = gone.peerOwner();
    // Waits at most 200 times 10 ms, about two seconds. The client keeps its own end open, so the
    // closed side stops at FIN_WAIT2, like the last row of the table above.
    for (int i = 0; i < 200 && owner; ++i) { // until the kernel has the close acknowledged
        std::this_thread::sleep_for(10ms);
        owner = gone.peerOwner();
    }
    EXPECT_EQ(owner, std::nullopt) << "its record, shown as root's, is no owner";

    // A listener on "::" takes IPv4 connections too; its sockets are in the IPv6 table.
    const int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    int off = 0;
    // The system default may limit an IPv6 socket to IPv6, and the option can only be changed
    // before bind.
    setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (v6 < 0 || bind(v6, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        listen(v6, 4) != 0) {
        close(v6);
        GTEST_SKIP() << "no IPv6 here";
    }
    socklen_t len = sizeof any;
    getsockname(v6, reinterpret_cast<sockaddr*>(&any), &len);
    TcpSocket both;
    both.connect("127.0.0.1", ntohs(any.sin6_port));
    // The client's end is an IPv4 socket, but the listener's end is listed with the IPv4 address
    // in its IPv6-mapped form, so the search has to cover that table and that form as well.
    EXPECT_EQ(both.peerOwner(), geteuid());
    close(v6);
}

// The fixture is itself the delegate: it records what the stream reports, and a null stream
// afterwards is the sign that the connection ended or failed.
class StreamTest : public testing::Test, public StreamDelegate {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "net_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process and keeps references to argc and argv, so
        // all of them are static and outlive the tests.
        static QCoreApplication app(argc, argv);
    }
    void handleStreamEvent(ClientStream& s, StreamEvent e) override {
        events.push_back(static_cast<int>(e));
        if (e == StreamEvent::openCompleted)
            ownerAtOpen = s.peerOwner();
        if (e == StreamEvent::hasBytesAvailable) {
            // Deliberately small, with one read per event: the 12 bytes of "hello world\n" need at
            // least three events, so the stream has to report again while bytes remain.
            char buffer[4];
            const auto n = s.read(buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
        }
        // This destroys the stream from inside its own callback. The reference s is dangling
        // afterwards, so nothing may use it below, and the stream must not touch itself once the
        // delegate returns.
        if (e == StreamEvent::errorOccurred || e == StreamEvent::endEncountered)
            stream.reset(); // the controller replaces the stream from here
    }
    // Gives up silently after 3 seconds; the expectations after the call show whether the
    // condition was met.
    void spinUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000 && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Declared before the opener that is built on it; members are destroyed in reverse, so the
    // stream goes first, then the opener, then the loop.
    platform::runloop::QtRunLoop loop;
    TcpStreamOpener opener{loop};
    std::unique_ptr<ClientStream> stream;
    std::vector<int> events;
    std::string received;
    std::optional<uid_t> ownerAtOpen;
};

TEST_F(StreamTest, OpensReadsInPiecesAndEnds) {
    Listener l;
    stream = opener.open("127.0.0.1", l.port, *this);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(events.empty()) << "events come from the run loop, never from open()";
    const int peer = l.accept();
    ASSERT_EQ(write(peer, "hello world\n", 12), 12);
    close(peer);
    spinUntil([&] { return !stream; });
    // Stops the test before the indexing below if events are missing.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], 1);
    EXPECT_EQ(events[1], 4);
    EXPECT_EQ(events.back(), 16);
    EXPECT_EQ(received, "hello world\n");
    EXPECT_EQ(std::count(events.begin(), events.end(), 4), 1) << "space available once";
    EXPECT_EQ(ownerAtOpen, geteuid()) << "the listener's owner, known at the open event";
}

TEST_F(StreamTest, NothingListeningIsAnErrorEvent) {
    ClosedPort closed;
    stream = opener.open("127.0.0.1", closed.port, *this);
    ASSERT_TRUE(stream);
    spinUntil([&] { return !stream; });
    // A refused connection gives the error event alone, with no open event before it and no end
    // event after.
    EXPECT_EQ(events, std::vector<int>{8});
    // Text that is no address fails at once with a null stream, whereas the refused connection
    // above still yields a stream and reports later through the run loop.
    EXPECT_FALSE(opener.open("not an address", 1, *this)) << "cannot even be created";
}

} // namespace
