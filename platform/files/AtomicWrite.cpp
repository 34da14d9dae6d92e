#include "platform/files/AtomicWrite.h"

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

std::string errnoText(const char* what, int error = errno) {
    return std::string(what) + ": " + std::strerror(error);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable. Past the rename the new content is in place, so a folder
// that cannot be flushed is no failure of the write.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<std::string> finalLinkTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec || target.empty())
            return std::nullopt;
        current = target.is_absolute() ? target.string()
                                       : (fs::path(current).parent_path() / target).string();
    }
    return std::nullopt;
}

std::optional<std::string> writeAtomically(const std::string& path, std::string_view bytes,
                                           const AtomicWriteOptions& options) {
    std::string target = path;
    if (options.keepLinks) {
        const auto resolved = finalLinkTarget(path);
        if (!resolved)
            return errnoText("cannot follow the symbolic link", ELOOP);
        target = *resolved;
    }
    const std::string folder = folderOf(target);
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
    if (slash == std::string::npos)
        temporary = "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoText("cannot create a temporary file");

    mode_t mode = options.newFileMode;
    // Only a file itself hands on its mode and owner: a link being replaced must not dress the
    // new file as whatever it points to.
    struct stat old {};
    const bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing) {
        mode = old.st_mode & 07777;
        // Owner and group first: a change of owner clears the set-id bits the mode then sets.
        // Only a privileged process may give a file away, so refusal is expected and harmless.
        struct stat made {};
        if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
            (void)::fchown(fd, old.st_uid, old.st_gid);
    }
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    std::string error = ok ? std::string() : errnoText("cannot write");
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errnoText("cannot write");
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errnoText("cannot move the new file into place");
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(folder);
    return std::nullopt;
}

} // namespace platform::files
