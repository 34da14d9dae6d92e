#pragma once
// Child programs started directly (no shell unless asked for), their standard output read
// through a pipe to its end.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::process {

// A program that cannot be started (missing, not executable, no resources).
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool stdinFromNull = false; // else the caller's standard input
    bool mergeStderr = false;   // standard error into the same pipe; else the caller's
    // How long to wait for the end of the output; nullopt waits as long as it takes. Past
    // the limit the pipe is closed and the child is reaped later, by a later call.
    std::optional<std::chrono::milliseconds> outputTimeout;
    // Whether to wait for the child's end once its output has ended. A program may close its
    // output and carry on (a daemonising opener); without the wait such a child is left
    // running, to be reaped later, and Result::exitStatus stays empty.
    bool waitForExit = true;
};

struct Result {
    std::string output;            // the bytes read, as they came
    bool timedOut = false;         // the limit ran out before the end of the output
    std::optional<int> exitStatus; // when the child had ended (and was reaped) by then
};

// Runs program (an absolute path) with args (not including argv[0], which is program).
// Throws Failure when it cannot be started.
[[nodiscard]] Result run(const std::string& program, const std::vector<std::string>& args,
                         const Options& options = {});

// Runs a command line through "/bin/sh -c" and waits for it; returns its exit status, or
// -1 when the shell could not be started or ended by a signal.
int shell(const std::string& commandLine);

// Reaps children left running by a timed-out run(); also done by every run().
void reapFinished();

} // namespace platform::process
