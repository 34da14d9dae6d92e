/*
 * Translates SpawnOptions into posix_spawn file actions and attributes, starts the child, and
 * offers the matching wait. The two wrapper structs tie libc's init and destroy calls to scope, so
 * each return path releases them.
 */
#include "platform/process/Spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform::process {
namespace {

struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    // A copy would make two destructors destroy the same libc object.
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    explicit SpawnAttributes(bool defaultSigpipe) {
        posix_spawnattr_init(&attributes);
        if (!defaultSigpipe)
            return;
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // Without this flag posix_spawn ignores the signal set stored above.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

} // namespace

int spawnChild(const std::vector<std::string>& argv, const SpawnOptions& options, pid_t& pid) {
    if (argv.empty())
        return EINVAL;
    SpawnActions fa;
    if (options.stdinFromNull)
        posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves the close-on-exec flag off the copy, so a pipe opened with O_CLOEXEC survives as
    // descriptor 1 while its original number closes at exec.
    if (options.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&fa.actions, options.stdoutFd, 1);
    if (options.stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&fa.actions, options.stderrFd, 2);
    // The pointers borrow argv's strings, which outlive the call; the null added last marks the
    // end of the list for exec.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    SpawnAttributes attributes(options.defaultSigpipe);
    // posix_spawn returns the error number itself, so callers must use the result and not errno.
    return posix_spawn(&pid, args[0], &fa.actions, &attributes.attributes, args.data(), environ);
}

std::optional<int> waitForChild(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR)
            return std::nullopt;
    return raw;
}

} // namespace platform::process
