#include "platform/files/ReplacementFile.h"

#include "platform/files/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform::files {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

std::optional<ReplacementFile> ReplacementFile::createBeside(const std::string& target,
                                                             std::string_view namePrefix) {
    const auto slash = target.rfind('/');
    std::string pattern = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    pattern.append(namePrefix);
    pattern += "XXXXXX";
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600: an existing name, a link among
    // them, is never opened.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return ReplacementFile(fd, std::move(pattern), target);
}

ReplacementFile::ReplacementFile(int fd, std::string path, std::string target)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      target_(std::move(other.target_)) {
    other.path_.clear();
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

void ReplacementFile::setOwner(uid_t uid, gid_t gid, OwnerChange how) {
    if (how == OwnerChange::onlyAsRoot && ::geteuid() != 0)
        return;
    // Only a privileged process may give a file away, so a refusal is expected.
    if (::fchown(fd_, uid, gid) != 0 && how == OwnerChange::whereAllowedElseGroup &&
        ::fchown(fd_, static_cast<uid_t>(-1), gid) != 0) {
        // Not in that group either: the file keeps the group it was made with.
    }
}

bool ReplacementFile::write(std::string_view bytes) {
    return writeAll(fd_, bytes);
}

bool ReplacementFile::flushAndClose() {
    const bool flushed = ::fsync(fd_) == 0;
    const int error = errno;
    const bool closed = close();
    if (!flushed)
        errno = error;
    return flushed && closed;
}

bool ReplacementFile::close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) == 0;
}

bool ReplacementFile::putInPlace(bool syncFolderAfter) {
    if (fd_ >= 0 || path_.empty() || ::rename(path_.c_str(), target_.c_str()) != 0)
        return false;
    path_.clear();
    if (syncFolderAfter)
        syncFolder(folderOf(target_));
    return true;
}

} // namespace platform::files
