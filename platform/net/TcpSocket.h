#pragma once
// The blocking TCP client (IPv4) with bounded waits: connecting and reading each have a
// limit, and past it the operation raises Timeout instead of holding the caller for ever.

#include "platform/files/UniqueFd.h"
#include "platform/net/StreamSocket.h"

#include <chrono>
#include <optional>

namespace platform::net {

struct Limits {
    std::chrono::milliseconds connect{2000};
    // Shared by all reads of one socket, counted from the first read: a peer that trickles
    // bytes cannot stretch the wait.
    std::chrono::milliseconds reply{4000};
};

class TcpSocket : public StreamSocket {
  public:
    // Creates the socket (close-on-exec); raises Failure when the system refuses.
    explicit TcpSocket(Limits limits = {});
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    void connect(const std::string& host, int port) override;
    void write(std::string_view text) override;
    void readInto(std::string& buffer) override;
    bool isConnected() const override { return connected_; }
    std::optional<uid_t> peerOwner() const override;
    void close() override;

  private:
    files::UniqueFd fd_;
    bool connected_ = false;
    Limits limits_;
    std::optional<std::chrono::steady_clock::time_point> readDeadline_;
};

} // namespace platform::net
