#pragma once
// A connection on the run loop that tells its delegate what happened, as the desktop's
// run-loop streams do. Events arrive in the run loop's default mode only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::net {

enum class StreamEvent : int {
    openCompleted = 1,
    hasBytesAvailable = 2,
    hasSpaceAvailable = 4,
    errorOccurred = 8,
    endEncountered = 16,
};

class ClientStream;

class StreamDelegate {
  public:
    virtual ~StreamDelegate() = default;
    // The delegate may destroy the stream from here.
    virtual void handleStreamEvent(ClientStream& stream, StreamEvent event) = 0;
};

class ClientStream {
  public:
    virtual ~ClientStream() = default; // closes it
    // Up to max bytes; 0 at the end of the stream or when nothing is waiting, -1 on failure.
    virtual ssize_t read(char* buffer, std::size_t max) = 0;
    // Once open: the user id owning the peer's socket, nullopt when it cannot be found.
    virtual std::optional<uid_t> peerOwner() const = 0;
};

class StreamOpener {
  public:
    virtual ~StreamOpener() = default;
    // Starts connecting to host:port; the outcome arrives as events. nullptr when the stream
    // cannot even be created (no sockets left, a host that is no address).
    virtual std::unique_ptr<ClientStream> open(const std::string& host, int port,
                                               StreamDelegate& delegate) = 0;
};

} // namespace platform::net
