// The agent's entry: a Finder verb run when asked for one, the tray agent otherwise.
// The verb check comes first so that a verb run never starts anything graphical.
#include "FinderVerbs.h"
#include "agent/AgentRun.h"

int main(int argc, char** argv) {
    if (auto status = runFinderVerb(argc, argv))
        return *status;
    return runAgent(argc, argv);
}
