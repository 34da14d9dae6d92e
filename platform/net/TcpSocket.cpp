/*
 * Runs one bounded exchange over an IPv4 socket that is created in the constructor. connect()
 * resolves the host, waits for the handshake under a deadline and sets connected_, which write(),
 * readInto() and peerOwner() check before touching the descriptor. Waits go through waitFor(),
 * which measures against a fixed point in time. System errors become Failure with the errno text,
 * and a passed deadline becomes Timeout.
 */
#include "platform/net/TcpSocket.h"

#include "platform/net/PeerOwner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;

std::string reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Waits for events on fd until deadline; false when the deadline passed first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    // A signal restarts the poll with the time left recomputed, so interruptions cannot stretch
    // the wait.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Also keeps a negative value from poll, which would take it as no limit.
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        // Error and hang-up conditions count as ready too; the caller's next socket call tells
        // which it was.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            throw Failure(reason("poll failed", errno));
    }
}

void setNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0)
        throw Failure(reason("cannot set the socket mode", errno));
}

} // namespace

TcpSocket::TcpSocket(Limits limits) : limits_(limits) {
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_.valid())
        throw Failure(reason("cannot create a socket", errno));
}

TcpSocket::~TcpSocket() {
    close();
}

void TcpSocket::connect(const std::string& host, int port) {
    if (connected_)
        throw Failure("already connected");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0)
        throw Failure("host not found: " + host + ": " + gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> hold(found, freeaddrinfo);

    // Connect without blocking so the wait can be bounded, then go back to blocking mode.
    setNonBlocking(fd_.get(), true);
    if (::connect(fd_.get(), found->ai_addr, found->ai_addrlen) != 0) {
        // After EINTR the handshake goes on in the kernel, so it is waited for like EINPROGRESS
        // rather than started again.
        if (errno != EINPROGRESS && errno != EINTR)
            throw Failure(reason("connect failed", errno));
        if (!waitFor(fd_.get(), POLLOUT, Clock::now() + limits_.connect))
            throw Timeout("connect timed out");
        // Writable only means the attempt has ended; SO_ERROR holds how.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        if (error != 0)
            throw Failure(reason("connect failed", error));
    }
    // Blocking again, so that send waits for buffer space instead of failing with EAGAIN.
    setNonBlocking(fd_.get(), false);
    connected_ = true;
}

void TcpSocket::write(std::string_view text) {
    if (!connected_)
        throw Failure("write on a socket that is not connected");
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a SIGPIPE.
        const ssize_t sent = ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            throw Failure(reason("send failed", errno));
        }
        // If 6 of 10 bytes were taken, the next round sends the remaining 4.
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void TcpSocket::readInto(std::string& buffer) {
    if (!connected_)
        throw Failure("read on a socket that is not connected");
    // Set once: with a reply limit of 4000 ms, a first read that takes 3000 leaves 1000 for all
    // later ones.
    if (!readDeadline_)
        readDeadline_ = Clock::now() + limits_.reply;
    if (!waitFor(fd_.get(), POLLIN, *readDeadline_))
        throw Timeout("no answer in time");
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
        if (got > 0) {
            buffer.append(chunk, static_cast<std::size_t>(got));
            return;
        }
        // The peer has finished: buffer stays as it was, and the caller learns of the end from
        // isConnected().
        if (got == 0) {
            close();
            return;
        }
        if (errno != EINTR)
            throw Failure(reason("receive failed", errno));
    }
}

std::optional<uid_t> TcpSocket::peerOwner() const {
    return connected_ ? net::peerOwner(fd_.get()) : std::nullopt;
}

void TcpSocket::close() {
    if (!connected_)
        return;
    // Cleared first, so a repeated call, such as the destructor's, returns early; shutdown ends
    // both directions but does not release the descriptor.
    connected_ = false;
    ::shutdown(fd_.get(), SHUT_RDWR);
}

} // namespace platform::net
