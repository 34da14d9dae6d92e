#pragma once
// The one place that starts child programs (posix_spawn: no shell unless the arguments name
// one) and waits for their end.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::process {

struct SpawnOptions {
    bool stdinFromNull = false; // else the caller's standard input
    int stdoutFd = -1;          // duplicated onto standard output; -1 keeps the caller's
    int stderrFd = -1;          // the same for standard error
    // A caller that ignores SIGPIPE (the agent does) would pass that on through exec; with
    // this set the child gets the default back, as shell pipelines expect.
    bool defaultSigpipe = true;
};

// Starts argv[0] (a path, not searched for) with argv. Returns 0 and sets pid, or the error
// number when it cannot be started.
[[nodiscard]] int spawnChild(const std::vector<std::string>& argv, const SpawnOptions& options,
                             pid_t& pid);

// Waits for the child's end through interruptions: its raw wait status, or nullopt (errno
// set) when it cannot be waited for.
[[nodiscard]] std::optional<int> waitForChild(pid_t pid);

} // namespace platform::process
