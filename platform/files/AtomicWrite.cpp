#include "platform/files/AtomicWrite.h"

#include "platform/files/ReplacementFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40; // as the kernel's own limit for a path

Outcome failedWith(const char* what, int error = errno) {
    return Outcome::failed(std::string(what) + ": " + std::strerror(error));
}

// The kernel's rule for links in shared folders (fs.protected_symlinks), which reading the
// links ourselves bypasses and which a machine may have switched off: a link in a sticky
// folder that all may write is followed only when it is the process's own or the folder
// owner's, so another user cannot point a name in /tmp at the user's files.
bool mayFollow(const std::string& link, const struct stat& linkInfo) {
    struct stat folder {};
    const fs::path parent = fs::path(link).parent_path();
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folder.st_uid;
}

} // namespace

std::optional<std::string> finalLinkTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        if (!mayFollow(current, st)) {
            errno = EACCES;
            return std::nullopt;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec || target.empty())
            return std::nullopt;
        current = target.is_absolute() ? target.string()
                                       : (fs::path(current).parent_path() / target).string();
    }
    return std::nullopt;
}

Outcome writeAtomically(const std::string& path, std::string_view bytes,
                        const AtomicWriteOptions& options) {
    std::string target = path;
    if (options.keepLinks) {
        const auto resolved = finalLinkTarget(path);
        if (!resolved)
            return failedWith("cannot follow the symbolic link", ELOOP);
        target = *resolved;
    }
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    auto file = ReplacementFile::createBeside(target, "." + name + ".");
    if (!file)
        return failedWith("cannot create a temporary file");

    mode_t mode = options.newFileMode;
    // Only a file itself hands on its mode and owner: a link being replaced must not dress the
    // new file as whatever it points to.
    struct stat old {};
    const bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing) {
        mode = old.st_mode & 07777 & options.mostMode;
        file->setOwner(old.st_uid, old.st_gid, OwnerChange::whereAllowed);
        // A set-id bit is kept only with the owner or group it was set for: carried over to
        // whoever writes here, it would run another user's program as them.
        struct stat now {};
        if (::fstat(file->fd(), &now) != 0)
            return failedWith("cannot write");
        if (now.st_uid != old.st_uid)
            mode &= ~S_ISUID;
        if (now.st_gid != old.st_gid)
            mode &= ~S_ISGID;
    }
    if (!file->write(bytes) || ::fchmod(file->fd(), mode) != 0 || !file->flushAndClose())
        return failedWith("cannot write");
    if (!file->putInPlace(true))
        return failedWith("cannot move the new file into place");
    return Outcome::done();
}

} // namespace platform::files
