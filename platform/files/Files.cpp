#include "platform/files/Files.h"

#include "platform/files/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

// Non-blocking, so a FIFO in the file's place is refused instead of holding us; none (errno
// set, ENOENT for a missing file) when it is no regular file or cannot be opened.
UniqueFd openRegular(const std::string& path, bool followFinalLink) {
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!followFinalLink)
        flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid())
        return fd;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        errno = EINVAL;
    }
    return fd;
}

} // namespace

std::optional<std::string> readFrom(int fd, std::size_t maxBytes) {
    // The string grows with what really arrives: a sparse file may claim a terabyte.
    std::string data;
    char buf[65536];
    while (data.size() < maxBytes) {
        const std::size_t want = std::min(sizeof buf, maxBytes - data.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

std::optional<std::string> readAll(const std::string& path, const ReadLimits& limits) {
    const UniqueFd fd = openRegular(path, limits.followFinalLink);
    if (!fd.valid())
        return std::nullopt;
    return readFrom(fd.get(), limits.maxBytes);
}

WholeFile readWhole(const std::string& path, std::size_t maxBytes, bool followFinalLink) {
    WholeFile file;
    const UniqueFd fd = openRegular(path, followFinalLink);
    if (!fd.valid()) {
        file.outcome = errno == ENOENT ? WholeFile::Missing : WholeFile::Unreadable;
        return file;
    }
    // The size it claims refuses it at once; one that grows meanwhile, after one byte more.
    struct stat st {};
    bool tooLarge = fstat(fd.get(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes;
    std::optional<std::string> data;
    if (!tooLarge) {
        data = readFrom(fd.get(), maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes);
        tooLarge = data && data->size() > maxBytes;
    }
    if (tooLarge) {
        file.outcome = WholeFile::TooLarge;
    } else if (data) {
        file.outcome = WholeFile::Read;
        file.bytes = std::move(*data);
    }
    return file;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string expandTilde(const std::string& path) {
    if (path == "~")
        return homeDirectory();
    if (path.rfind("~/", 0) == 0)
        return homeDirectory() + path.substr(1);
    return path;
}

} // namespace platform::files
