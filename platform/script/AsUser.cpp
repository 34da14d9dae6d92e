#include "platform/script/AsUser.h"

#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAll.h"
#include "platform/process/Spawn.h"
#include "platform/script/Script.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::script {
namespace {

void become(uid_t user) {
    const passwd* pw = getpwuid(user);
    if (!pw)
        throw Error("no such user: " + std::to_string(user));
    // The order matters: setting groups and the group id needs root, which setuid gives up for
    // good, so it comes last.
    if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(user) != 0)
        throw Error(std::string("cannot become ") + pw->pw_name + ": " + std::strerror(errno));
    setenv("HOME", pw->pw_dir, 1);
    setenv("USER", pw->pw_name, 1);
    unsetenv("XDG_CONFIG_HOME"); // root's, if anything
}

} // namespace

std::optional<uid_t> askingUser() {
    const char* text = std::getenv("PKEXEC_UID");
    if (geteuid() != 0 || !text)
        return std::nullopt;
    uid_t uid = 0;
    const char* end = text + std::strlen(text);
    // The whole text has to be a number that fits: "1000" gives 1000, while "1000x", "-1" and an
    // empty value give nullopt.
    const auto [ptr, ec] = std::from_chars(text, end, uid);
    if (ec != std::errc() || ptr != end || ptr == text)
        return std::nullopt;
    return uid;
}

void runAsUser(uid_t user, const std::function<void()>& work) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw Error(std::string("cannot make a pipe: ") + std::strerror(errno));
    files::UniqueFd fromChild(fds[0]);
    files::UniqueFd toParent(fds[1]);
    const pid_t pid = fork();
    if (pid < 0)
        throw Error(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
        fromChild.reset();
        int status = 0;
        try {
            become(user);
            work();
        } catch (const std::exception& e) {
            // A message lost on the way still leaves the failing status.
            (void)platform::files::writeAll(toParent.get(), e.what());
            status = 1;
        }
        _exit(status);
    }
    toParent.reset(); // the child's copy alone keeps the pipe open: its end is our end of file
    std::string message;
    char buf[512];
    for (;;) {
        const ssize_t n = read(fromChild.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        message.append(buf, static_cast<size_t>(n));
    }
    fromChild.reset();
    const auto raw = platform::process::waitForChild(pid);
    if (!raw)
        throw Error(std::string("cannot wait for the child: ") + std::strerror(errno));
    if (!WIFEXITED(*raw) || WEXITSTATUS(*raw) != 0)
        throw Error(message.empty()
                        ? "the child working as user " + std::to_string(user) + " failed"
                        : message);
}

} // namespace platform::script
