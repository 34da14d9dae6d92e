// The event stream: one long-lived connection to the local service, only read, cut into
// lines, reopened when lost.
#include "CorrimontMenulet/agent/AppController.h"

namespace menulet::agent {

using platform::net::StreamEvent;

void AppController::createStream() {
    retry_.reset();
    stream_ =
        platform_.streams.open(std::string(protocol::serviceHost), protocol::servicePort, *this);
    if (!stream_) {
        log("streams creation failure");
        retry_ = platform_.runLoop.addTimer(creationRetry, false, [this] { createStream(); });
        return;
    }
    streamData_.emplace();
}

void AppController::closeStream() {
    livedTimer_.reset();
    stream_.reset();
    streamData_.reset();
}

void AppController::handleStreamEvent(platform::net::ClientStream& stream, StreamEvent event) {
    switch (event) {
    case StreamEvent::openCompleted:
        // Someone else's listener is no service: as for one that cannot be reached.
        if (auto refusal = notTheService(stream.peerOwner())) {
            if (*refusal != streamRefusal_)
                log(*refusal);
            streamRefusal_ = std::move(*refusal);
            streamLost(); // the stream is gone from here on
            break;
        }
        streamRefusal_.clear();
        // Only a connection that lasts earns an immediate replacement: one that a broken
        // service accepts and closes at once, even after a line, must not become a busy loop.
        livedTimer_ = platform_.runLoop.addTimer(protocol::ReconnectPolicy::livedAfter, false,
                                                 [this] { reconnect_.lived(); });
        break;
    case StreamEvent::hasBytesAvailable: {
        char buffer[1024];
        const ssize_t got = stream.read(buffer, sizeof buffer);
        if (got > 0)
            processStreamData(std::string_view(buffer, static_cast<std::size_t>(got)));
        break;
    }
    case StreamEvent::hasSpaceAvailable:
        if (!getQsnCloudSend_) {
            requestNookdirServiceStatus();
            getQsnCloudSend_ = true;
        }
        break;
    case StreamEvent::errorOccurred:
    case StreamEvent::endEncountered:
        streamRefusal_.clear(); // nothing listening: a squatter that comes back is logged again
        streamLost();
        break;
    }
}

void AppController::streamLost() {
    closeStream();
    // At once after a connection that lived; after failed attempts and connections that
    // ended at once, a growing pause (nothing listening, or a service that only accepts and
    // closes, must not become a busy loop). Nothing is logged per attempt.
    const auto delay = reconnect_.lost();
    if (delay.count() == 0)
        createStream();
    else
        retry_ = platform_.runLoop.addTimer(delay, false, [this] { createStream(); });
}

void AppController::requestNookdirServiceStatus() {
    // No request is defined for the service's state: nothing is sent.
    getQsnCloudSend_ = false;
}

void AppController::processStreamData(std::string_view bytes) {
    if (!streamData_)
        return;
    for (const auto& line : streamData_->append(bytes))
        processMessage(line);
}

} // namespace menulet::agent
