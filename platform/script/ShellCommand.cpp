#include "platform/script/ShellCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::script {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File unnamedTempFile() {
    File f(std::tmpfile());
    if (!f)
        throw Error(std::string("cannot make a temporary file: ") + std::strerror(errno));
    fcntl(fileno(f.get()), F_SETFD, FD_CLOEXEC); // only the dup2'ed copies reach the child
    return f;
}

std::string contents(FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

std::string withoutFinalLineFeed(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

} // namespace

std::string runShell(const std::string& text, bool administrator, const Options& options) {
    const bool privileged = options.privileged.value_or(geteuid() == 0);
    std::vector<std::string> args;
    if (administrator && !privileged)
        args.push_back(options.elevator);
    for (const char* a : {"/bin/sh", "-c"})
        args.emplace_back(a);
    args.push_back(text);

    File out = unnamedTempFile();
    File err = unnamedTempFile();
    SpawnActions fa;
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.actions, fileno(out.get()), 1);
    posix_spawn_file_actions_adddup2(&fa.actions, fileno(err.get()), 2);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (int rc = posix_spawn(&pid, argv[0], &fa.actions, nullptr, argv.data(), environ))
        throw Error("cannot start " + args[0] + ": " + std::strerror(rc));
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR)
            throw Error(std::string("cannot wait for the shell: ") + std::strerror(errno));

    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
        return withoutFinalLineFeed(contents(out.get()));
    std::string why = withoutFinalLineFeed(contents(err.get()));
    if (why.empty())
        why = WIFEXITED(raw) ? "the command exited with status " + std::to_string(WEXITSTATUS(raw))
                             : "the command was ended by signal " + std::to_string(WTERMSIG(raw));
    throw Error(why);
}

} // namespace platform::script
