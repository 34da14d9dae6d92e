#include "AgentRun.h"

#include <cstdio>

// Placeholder until the tray agent lands.
int runAgent(int, char**) {
    std::fprintf(stderr, "CorrimontMenulet: the tray agent is not built yet; "
                         "usage: CorrimontMenulet addplaces|removeplaces PATH\n");
    return 2;
}
