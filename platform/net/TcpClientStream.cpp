#include "platform/net/TcpClientStream.h"

#include "platform/files/UniqueFd.h"
#include "platform/net/PeerOwner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform::net {
namespace {

using runloop::FdCondition;

class TcpClientStream : public ClientStream {
  public:
    TcpClientStream(runloop::RunLoop& runLoop, StreamDelegate& delegate, files::UniqueFd fd)
        : runLoop_(runLoop), delegate_(delegate), fd_(std::move(fd)) {}
    ~TcpClientStream() override {
        watch_.reset(); // before the descriptor it watches closes
        fd_.reset();
    }
    TcpClientStream(const TcpClientStream&) = delete;
    TcpClientStream& operator=(const TcpClientStream&) = delete;

    void start(const sockaddr_in& address) {
        // Connected at once too: from the run loop, as any outcome, since the delegate may
        // end the connection at its first event, which must not happen inside open().
        const auto* to = reinterpret_cast<const sockaddr*>(&address);
        if (::connect(fd_.get(), to, sizeof address) == 0 || errno == EINPROGRESS ||
            errno == EINTR) {
            watch_ = runLoop_.watchFd(fd_.get(), FdCondition::writable, [this] { whenWritable(); });
            return;
        }
        // Refused at once (loopback does that): still reported from the run loop, never
        // from inside open().
        watch_ = runLoop_.addTimer(std::chrono::milliseconds(0), false,
                                   [this] { emit(StreamEvent::errorOccurred); });
    }

    ssize_t read(char* buffer, std::size_t max) override {
        for (;;) {
            const ssize_t got = ::recv(fd_.get(), buffer, max, MSG_DONTWAIT);
            if (got >= 0)
                return got;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    std::optional<uid_t> peerOwner() const override { return net::peerOwner(fd_.get()); }

  private:
    void emit(StreamEvent event) {
        // Used for events that end the stream's reporting. A socket at its end stays readable, so
        // a watch left in place could report the same end again.
        watch_.reset();
        delegate_.handleStreamEvent(*this, event); // may destroy this
    }

    void whenWritable() {
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            emit(StreamEvent::errorOccurred);
            return;
        }
        // From here on only readability matters; each step below may destroy this, so the
        // watch is set up first and nothing is touched after a delegate call.
        watch_ = runLoop_.watchFd(fd_.get(), FdCondition::readable, [this] { whenReadable(); });
        auto alive = std::weak_ptr<bool>(alive_);
        delegate_.handleStreamEvent(*this, StreamEvent::openCompleted);
        if (alive.expired())
            return;
        delegate_.handleStreamEvent(*this, StreamEvent::hasSpaceAvailable);
    }

    void whenReadable() {
        char probe;
        const ssize_t got = ::recv(fd_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0) {
            delegate_.handleStreamEvent(*this, StreamEvent::hasBytesAvailable);
        } else if (got == 0) {
            emit(StreamEvent::endEncountered);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            emit(StreamEvent::errorOccurred);
        }
    }

    runloop::RunLoop& runLoop_;
    StreamDelegate& delegate_;
    files::UniqueFd fd_;
    std::unique_ptr<runloop::Source> watch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<ClientStream> TcpStreamOpener::open(const std::string& host, int port,
                                                    StreamDelegate& delegate) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return nullptr;
    files::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return nullptr;
    auto stream = std::make_unique<TcpClientStream>(runLoop_, delegate, std::move(fd));
    stream->start(address);
    return stream;
}

} // namespace platform::net
