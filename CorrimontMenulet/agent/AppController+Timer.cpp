// The 30-second timer: once a day it asks the console for its splash.
#include "CorrimontMenulet/agent/AppController.h"

namespace menulet::agent {

void AppController::fireTimer() {
    log("fire timer");
    if (platform_.splashDue && platform_.splashDue()) {
        log("Launch splash");
        runConsoleCommand(protocol::commands::showSplash);
    }
}

} // namespace menulet::agent
