/*
 * Starts child programs, captures their output through a pipe and reaps them once they end. run()
 * reads until end of file or the deadline, then asks for the exit status; a child not collected by
 * then goes on a process-wide list of pids. reapFinished() goes through that list, and run() and
 * shell() call it first. shell() uses no pipe and waits for its child.
 */
#include "platform/process/ChildProcess.h"

#include "platform/files/UniqueFd.h"
#include "platform/process/Spawn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::process {
namespace {

std::vector<pid_t>& unreaped() {
    static std::vector<pid_t> pids;
    return pids;
}

std::optional<int> statusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    // Ended by a signal: there is no exit code to give.
    return std::nullopt;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int outFd,
            const Options& options) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions spawnOptions;
    spawnOptions.stdinFromNull = options.stdinFromNull;
    spawnOptions.stdoutFd = outFd;
    // Standard error can join only a pipe that exists; with outFd at -1, as from shell(),
    // mergeStderr has no effect.
    spawnOptions.stderrFd = outFd >= 0 && options.mergeStderr ? outFd : -1;
    pid_t pid = -1;
    if (const int rc = spawnChild(argv, spawnOptions, pid); rc != 0)
        throw Failure("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

} // namespace

void reapFinished() {
    auto& pids = unreaped();
    std::erase_if(pids, [](pid_t pid) {
        int raw = 0;
        // 0 means still running, so the pid stays. A reaped child gives its pid and one that is no
        // longer ours gives -1; both leave the list.
        return waitpid(pid, &raw, WNOHANG) != 0;
    });
}

Result run(const std::string& program, const std::vector<std::string>& args,
           const Options& options) {
    reapFinished();
    int fds[2];
    // Close-on-exec keeps other programs started meanwhile from inheriting the write end, which
    // would hold back our end of file.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    files::UniqueFd output(fds[0]);
    files::UniqueFd childsEnd(fds[1]);
    const pid_t pid = spawn(program, args, childsEnd.get(), options);
    childsEnd.reset(); // the child's copy alone keeps the pipe open: its end is our end of file

    Result result;
    const auto deadline = options.outputTimeout
                              ? std::chrono::steady_clock::now() + *options.outputTimeout
                              : std::chrono::steady_clock::time_point::max();
    char buf[4096];
    for (;;) {
        int waitMs = -1;
        if (options.outputTimeout) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than a millisecond left counts as run out.
            if (left.count() <= 0) {
                result.timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd p{output.get(), POLLIN, 0};
        int n = poll(&p, 1, waitMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            continue; // the deadline check above ends the wait
        // poll may report a hang-up alone; read then returns 0, which ends the loop.
        ssize_t got = read(output.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buf, static_cast<size_t>(got));
    }
    output.reset(); // before the wait: a child that writes on must not block on a full pipe

    int raw = 0;
    const bool wait = options.waitForExit && !result.timedOut;
    pid_t done;
    do
        done = waitpid(pid, &raw, wait ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    // Under WNOHANG a result of 0 means that the child still runs: its pid is kept for
    // reapFinished(), or it would stay a zombie after ending.
    if (done == pid)
        result.exitStatus = statusOf(raw);
    else
        unreaped().push_back(pid);
    return result;
}

int shell(const std::string& commandLine) {
    reapFinished();
    pid_t pid;
    try {
        pid = spawn("/bin/sh", {"-c", commandLine}, -1, Options{});
    } catch (const Failure&) {
        return -1;
    }
    const auto raw = waitForChild(pid);
    return raw ? statusOf(*raw).value_or(-1) : -1;
}

} // namespace platform::process
