#pragma once

namespace menulet::agent {

// The lock file's name; see platform::session::InstanceLock for where it lives.
inline constexpr const char* instanceLockName = "CorrimontMenulet.lock";

// The tray agent's run: starts the application and returns its exit status. When another
// agent of the same user runs, it logs one line and returns 0 at once.
int runAgent(int argc, char** argv);

} // namespace menulet::agent
