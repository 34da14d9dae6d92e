#pragma once
// A blocking client socket for one short exchange: connect, write a line, read the answer.
// Every operation raises Failure (with a reason text) when it fails.

#include "platform/net/NetFailure.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::net {

class StreamSocket {
  public:
    virtual ~StreamSocket() = default;

    virtual void connect(const std::string& host, int port) = 0;
    // Sends every byte, repeating partial sends; an empty text sends nothing.
    virtual void write(std::string_view text) = 0;
    // One receive of at most 4096 bytes appended to buffer, waiting for at least one byte or
    // the end of the stream; at the end the socket closes itself (isConnected() turns false).
    virtual void readInto(std::string& buffer) = 0;
    virtual bool isConnected() const = 0;
    // Once connected: the user id owning the peer's socket, nullopt when it cannot be found.
    virtual std::optional<uid_t> peerOwner() const = 0;
    // Harmless when already closed; also done on destruction.
    virtual void close() = 0;
};

} // namespace platform::net
