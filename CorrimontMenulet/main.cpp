// The agent's entry: a Finder verb run when asked for one, the tray agent otherwise.
// The verb check comes first so that a verb run never starts anything graphical.
#include "CorrimontMenulet/FinderVerbs.h"
#include "CorrimontMenulet/agent/AgentRun.h"
#include "CorrimontMenulet/agent/QtMessages.h"

#include <csignal>

int main(int argc, char** argv) {
    // Standard error is a convenience copy of the log: whether its reader has gone or stopped
    // reading, the agent goes on. (A socket whose peer has gone is an error where it happens.)
    std::signal(SIGPIPE, SIG_IGN);
    menulet::agent::sendQtMessagesWithoutWaiting();
    if (auto status = menulet::runFinderVerb(argc, argv))
        return *status;
    return menulet::agent::runAgent(argc, argv);
}
