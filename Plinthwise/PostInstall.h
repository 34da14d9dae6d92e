#pragma once

namespace plinthwise {

// The whole post-install run: the SWT library that fits the Java runtime, the
// administrator steps (workflow, launch daemon, agent start, login item) and the marker.
// No step depends on another's outcome and nothing is reported.
void runPostInstall();

} // namespace plinthwise
