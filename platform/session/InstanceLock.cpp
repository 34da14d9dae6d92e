#include "platform/session/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::session {

namespace {

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Opens dir without following a link and checks it is this user's own: a directory owned by
// the user, closed to group and others. Returns the descriptor, or none with reason set.
files::UniqueFd openPrivateFolder(const std::string& dir, std::string& reason) {
    files::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        reason = failure("cannot open", dir);
        return fd;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "not a private folder of this user: " + dir;
        fd.reset();
    }
    return fd;
}

// The folders the lock may live in, the first usable one taken: $XDG_RUNTIME_DIR where set
// (an absolute path); else a folder of this user's in the home, then one under /tmp, each made
// here when missing. The home comes first: another user may take the name under /tmp before
// the user's first start and free it after, and a start that found it taken must not lock
// elsewhere than the next.
std::vector<std::string> lockFolders() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return {runtime};
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        const std::string cache = std::string(home) + "/.cache";
        mkdir(cache.c_str(), 0700);
        folders.push_back(cache + "/corrimont");
    }
    folders.push_back("/tmp/corrimont-" + std::to_string(geteuid()));
    // An existing entry (perhaps someone else's, perhaps a link) is checked on opening.
    for (const auto& dir : folders)
        mkdir(dir.c_str(), 0700);
    return folders;
}

} // namespace

InstanceLock::InstanceLock(const std::string& name) {
    files::UniqueFd dirFd;
    for (const auto& dir : lockFolders()) {
        path_ = dir + "/" + name;
        if ((dirFd = openPrivateFolder(dir, reason_)).valid())
            break;
    }
    if (!dirFd.valid())
        return;
    fd_.reset(openat(dirFd.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_.valid())
        reason_ = failure("cannot open", path_);
    dirFd.reset();
    if (!fd_.valid())
        return;
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        reason_ = "not a file of this user's: " + path_;
        fd_.reset();
        return;
    }
    int taken = 0;
    do
        taken = flock(fd_.get(), LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken == 0) {
        state_ = State::held;
        return;
    }
    if (errno == EWOULDBLOCK)
        state_ = State::heldElsewhere;
    else
        reason_ = failure("cannot lock", path_);
    fd_.reset();
}

} // namespace platform::session
