/*
 * Runs one shell command and waits for it, with its output and error text going to two temporary
 * files that are read back once it has ended. The exit status decides which file matters: standard
 * output becomes the return value on success, standard error the text of the thrown Error
 * otherwise.
 */
#include "platform/script/ShellCommand.h"

#include "platform/process/Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    // The child's duplicated descriptor shares its file offset with this one, so reading would
    // otherwise start where the child stopped writing.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

// Removes one line feed at most: "a\n\n" becomes "a\n".
std::string withoutFinalLineFeed(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

std::string runShell(const std::string& text, bool administrator, const Options& options) {
    const bool privileged = options.privileged.value_or(geteuid() == 0);
    // With elevation the list is the elevator, "/bin/sh", "-c", text. The text stays a single
    // argument, so only the shell splits it.
    std::vector<std::string> args;
    if (administrator && !privileged)
        args.push_back(options.elevator);
    for (const char* a : {"/bin/sh", "-c"})
        args.emplace_back(a);
    args.push_back(text);

    // Both files are closed, and thereby deleted, on every way out, the throws included.
    File out = unnamedTempFile();
    File err = unnamedTempFile();
    platform::process::SpawnOptions spawnOptions;
    spawnOptions.stdinFromNull = true;
    spawnOptions.stdoutFd = fileno(out.get());
    spawnOptions.stderrFd = fileno(err.get());
    spawnOptions.defaultSigpipe = false; // the shell inherits the caller's disposition
    pid_t pid = -1;
    // spawnChild's return value is itself the error number, so errno is not consulted here.
    if (const int rc = platform::process::spawnChild(args, spawnOptions, pid); rc != 0)
        throw Error("cannot start " + args[0] + ": " + std::strerror(rc));
    const auto waited = platform::process::waitForChild(pid);
    if (!waited)
        throw Error(std::string("cannot wait for the shell: ") + std::strerror(errno));
    const int raw = *waited;

    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
        return withoutFinalLineFeed(contents(out.get()));
    std::string why = withoutFinalLineFeed(contents(err.get()));
    // A silent failure still gets a message: "exit 3" gives "the command exited with status 3".
    if (why.empty())
        why = WIFEXITED(raw) ? "the command exited with status " + std::to_string(WEXITSTATUS(raw))
                             : "the command was ended by signal " + std::to_string(WTERMSIG(raw));
    throw Error(why);
}

} // namespace platform::script
