#include "transfer/OutputFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace haulquill {

namespace {

using platform::files::UniqueFd;

constexpr int mostLinks = 40; // as the kernel's own limit for a path

UniqueFd OpenPath(int folder, const char* name) {
    return UniqueFd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// The names of a path, in order; empty names (doubled slashes) left out.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

// The kernel's rule for links in shared folders: followed unless the folder is sticky and
// all may write it, and the link belongs neither to the process nor to the folder's owner.
bool MayFollow(int folder, const struct stat& link) {
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    const bool shared = (info.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
}

// The text of the link opened (with O_PATH) as fd; empty when it cannot be read.
std::string LinkText(int fd) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        if (text.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return {};
        }
        text.resize(text.size() * 2);
    }
}

} // namespace

std::optional<OutputFolder> OutputFolder::Find(const std::string& path) {
    if (path.empty() || path.back() == '/') {
        errno = EISDIR;
        return std::nullopt;
    }
    const std::vector<std::string> first = Names(path);
    std::deque<std::string> rest(first.begin(), first.end());
    UniqueFd folder = OpenPath(AT_FDCWD, path.front() == '/' ? "/" : ".");
    int links = 0;
    while (folder.get() >= 0 && !rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        const bool last = rest.empty();
        if (name == "." && !last)
            continue;
        UniqueFd entry = OpenPath(folder.get(), name.c_str());
        if (entry.get() < 0) {
            if (last && errno == ENOENT)
                return OutputFolder(std::move(folder), name);
            return std::nullopt;
        }
        struct stat info {};
        if (::fstat(entry.get(), &info) != 0)
            return std::nullopt;
        if (S_ISLNK(info.st_mode)) {
            if (++links > mostLinks) {
                errno = ELOOP;
                return std::nullopt;
            }
            if (!MayFollow(folder.get(), info)) {
                errno = EACCES;
                return std::nullopt;
            }
            const std::string text = LinkText(entry.get());
            if (text.empty())
                return std::nullopt;
            const std::vector<std::string> names = Names(text);
            // A link to "folder/" names that folder, not a file in it: the last name is then
            // the folder itself, which the caller refuses as it would the folder.
            if (last && text.back() == '/')
                rest.push_front(".");
            rest.insert(rest.begin(), names.begin(), names.end());
            if (text.front() == '/')
                folder = OpenPath(AT_FDCWD, "/");
            continue;
        }
        if (last)
            return OutputFolder(std::move(folder), name);
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return std::nullopt;
        }
        folder = std::move(entry);
    }
    return std::nullopt; // the first folder could not be opened
}

OutputFolder::OutputFolder(UniqueFd fd, std::string name)
    : fd_(std::move(fd)), name_(std::move(name)) {}

} // namespace haulquill
