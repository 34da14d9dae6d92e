#include "PendingOutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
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
    // The replacement keeps the permissions of the file it replaces; a new file gets those
    // that creating it directly would have given.
    ::fchmod(fd, exists ? (existing.st_mode & 07777) : CreationMode());
    stream_ = ::fdopen(fd, "w");
    if (!stream_) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

PendingOutputFile::~PendingOutputFile() {
    if (stream_)
        std::fclose(stream_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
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
    if (renamed)
        temporary_.clear();
    return renamed;
}
