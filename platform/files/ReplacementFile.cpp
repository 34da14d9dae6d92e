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
    syncFolderAt(UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)).get());
}

void syncFolderAt(int folder) {
    // fsync refuses an O_PATH descriptor: the folder reopened for reading.
    const UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        (void)::fsync(fd.get());
}

std::optional<ReplacementFile> ReplacementFile::createBeside(const std::string& target,
                                                             std::string_view namePrefix) {
    const auto slash = target.rfind('/');
    std::string pattern = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    pattern.append(namePrefix);
    pattern += "XXXXXX";
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600: an existing name, a link among
    // them, is never opened.
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return ReplacementFile(std::move(fd), std::move(pattern), target);
}

ReplacementFile::ReplacementFile(UniqueFd fd, std::string path, std::string target)
    : fd_(std::move(fd)), path_(std::move(path)), target_(std::move(target)) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), target_(std::move(other.target_)) {
    other.path_.clear();
}

ReplacementFile::~ReplacementFile() {
    fd_.reset(); // closed before the name goes
    if (!path_.empty())
        ::unlink(path_.c_str());
}

void ReplacementFile::setOwner(uid_t uid, gid_t gid, OwnerChange how) {
    if (how == OwnerChange::onlyAsRoot && ::geteuid() != 0)
        return;
    // Only a privileged process may give a file away, so a refusal is expected.
    if (::fchown(fd_.get(), uid, gid) != 0 && how == OwnerChange::whereAllowedElseGroup &&
        ::fchown(fd_.get(), static_cast<uid_t>(-1), gid) != 0) {
        // Not in that group either: the file keeps the group it was made with.
    }
}

bool ReplacementFile::write(std::string_view bytes) {
    return writeAll(fd_.get(), bytes);
}

bool ReplacementFile::flushAndClose() {
    const bool flushed = ::fsync(fd_.get()) == 0;
    const int error = errno;
    const bool closed = close();
    if (!flushed)
        errno = error;
    return flushed && closed;
}

bool ReplacementFile::close() {
    return fd_.close();
}

bool ReplacementFile::putInPlace(bool syncFolderAfter) {
    if (fd_.valid() || path_.empty() || ::rename(path_.c_str(), target_.c_str()) != 0)
        return false;
    path_.clear();
    if (syncFolderAfter)
        syncFolder(folderOf(target_));
    return true;
}

} // namespace platform::files
