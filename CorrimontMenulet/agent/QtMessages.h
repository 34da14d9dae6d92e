#pragma once
// The toolkit's own warnings go to standard error as the log's copy does: never waiting on a
// pipe that nobody drains, so they cannot hold the run loop.

namespace menulet::agent {

// Installs the message handler; call once, before the application object is made.
void sendQtMessagesWithoutWaiting();

} // namespace menulet::agent
