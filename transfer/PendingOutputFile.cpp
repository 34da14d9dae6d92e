#include "PendingOutputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A link is followed, as opening it for writing would; the temporary file then sits beside
// the file it points at, so the rename replaces that file and not the link.
std::string ResolveLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A run stopped by a signal mid-transfer removes its temporary file rather than leaving a
// partial one behind; the handler then ends the process as the signal would have.
constexpr int stoppingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
char guardedName[PATH_MAX + 1];
volatile std::sig_atomic_t guarded = 0;
struct sigaction previousActions[std::size(stoppingSignals)];

void RemoveAndStop(int signal) {
    if (guarded)
        ::unlink(guardedName);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void GuardTemporary(const std::string& path) {
    if (path.size() > PATH_MAX)
        return;
    std::memcpy(guardedName, path.c_str(), path.size() + 1);
    guarded = 1;
    struct sigaction action {};
    action.sa_handler = &RemoveAndStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(stoppingSignals); ++i)
        ::sigaction(stoppingSignals[i], &action, &previousActions[i]);
}

void ReleaseTemporary() {
    if (!guarded)
        return;
    for (std::size_t i = 0; i < std::size(stoppingSignals); ++i)
        ::sigaction(stoppingSignals[i], &previousActions[i], nullptr);
    guarded = 0;
}

mode_t CreationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

PendingOutputFile::PendingOutputFile(const std::string& target) : target_(ResolveLink(target)) {
    if (target_.empty() || target_.back() == '/')
        return;
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return;
    if (exists && !S_ISREG(existing.st_mode)) {
        stream_ = std::fopen(target_.c_str(), "we");
        return;
    }

    std::string pattern = DirectoryOf(target_) + "/.haulquill-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    temporary_.assign(name.data());
    GuardTemporary(temporary_);
    // The replacement keeps the permissions of the file it replaces; a new file gets those
    // that creating it directly would have given.
    ::fchmod(fd, exists ? (existing.st_mode & 07777) : CreationMode());
    stream_ = ::fdopen(fd, "w");
    if (!stream_) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        ReleaseTemporary();
        temporary_.clear();
    }
}

PendingOutputFile::~PendingOutputFile() {
    if (stream_)
        std::fclose(stream_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    ReleaseTemporary();
}

bool PendingOutputFile::commit() {
    if (!stream_)
        return false;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (temporary_.empty())
        return written && closed;
    const bool renamed = written && closed && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (renamed) {
        temporary_.clear();
        ReleaseTemporary();
    }
    return renamed;
}
