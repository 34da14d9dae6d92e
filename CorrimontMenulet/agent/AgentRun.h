#pragma once

namespace menulet::agent {

// The lock file's name; see platform::session::InstanceLock for where it lives.
inline constexpr const char* instanceLockName = "CorrimontMenulet.lock";

// The application entry's name (its file is this with ".desktop"), which the running agent
// owns on the session bus.
inline constexpr const char* applicationId = "org.corrimont.CorrimontMenulet";

// The tray agent's run: starts the application and returns its exit status. When another
// agent of the same user runs, it asks that one to open its menu (as the application entry
// does), logs one line and returns 0.
int runAgent(int argc, char** argv);

} // namespace menulet::agent
