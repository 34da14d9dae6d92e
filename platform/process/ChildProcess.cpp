#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process {
namespace {

std::vector<pid_t>& unreaped() {
    static std::vector<pid_t> pids;
    return pids;
}

std::optional<int> statusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    return std::nullopt;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// A caller that ignores SIGPIPE (the agent does) would pass that on through exec; children
// get the default back, as shell pipelines expect.
struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int outFd,
            const Options& options) {
    SpawnActions fa;
    if (options.stdinFromNull)
        posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&fa.actions, outFd, 1);
        if (options.mergeStderr)
            posix_spawn_file_actions_adddup2(&fa.actions, outFd, 2);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    SpawnAttributes attributes;
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa.actions, &attributes.attributes, argv.data(),
                         environ);
    if (rc != 0)
        throw Failure("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

} // namespace

void reapFinished() {
    auto& pids = unreaped();
    std::erase_if(pids, [](pid_t pid) {
        int raw = 0;
        return waitpid(pid, &raw, WNOHANG) != 0;
    });
}

Result run(const std::string& program, const std::vector<std::string>& args,
           const Options& options) {
    reapFinished();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    pid_t pid;
    try {
        pid = spawn(program, args, fds[1], options);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);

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
            if (left.count() <= 0) {
                result.timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, waitMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            continue; // the deadline check above ends the wait
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buf, static_cast<size_t>(got));
    }
    close(fds[0]);

    int raw = 0;
    const bool wait = options.waitForExit && !result.timedOut;
    pid_t done;
    do
        done = waitpid(pid, &raw, wait ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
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
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR)
            return -1;
    return statusOf(raw).value_or(-1);
}

} // namespace platform::process
