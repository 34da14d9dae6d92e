#pragma once

namespace menulet::agent {

// The tray agent's run: starts the application and returns its exit status.
int runAgent(int argc, char** argv);

} // namespace menulet::agent
