#pragma once
// The run-loop stream over a non-blocking TCP socket. Events: openCompleted when the connect
// succeeds, then hasSpaceAvailable once (the write side is ready; nothing here writes), then
// hasBytesAvailable while bytes wait, endEncountered when the peer closes, errorOccurred when
// the connect or the connection fails.

#include "platform/net/ClientStream.h"
#include "platform/runloop/RunLoop.h"

namespace platform::net {

class TcpStreamOpener : public StreamOpener {
  public:
    explicit TcpStreamOpener(runloop::RunLoop& runLoop) : runLoop_(runLoop) {}
    std::unique_ptr<ClientStream> open(const std::string& host, int port,
                                       StreamDelegate& delegate) override;

  private:
    runloop::RunLoop& runLoop_;
};

} // namespace platform::net
