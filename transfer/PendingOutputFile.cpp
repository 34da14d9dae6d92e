#include "transfer/PendingOutputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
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

// The replacement takes the owner and permissions of the file it replaces, as far as the
// process may set them: another user's file keeps at least its group where the process
// belongs to it. Ownership first, as changing it clears the set-id bits.
void KeepOwnerAndMode(int fd, const struct stat& existing) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    ::fchmod(fd, existing.st_mode & 07777);
}

// Makes a rename in the folder durable. Its failure costs nothing worse than the old file
// coming back after a crash, so it does not fail the download.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Written data is handed to the disk in steps of this size while the reply still arrives,
// so the sync before the rename finds little left to write.
constexpr std::uint64_t writebackStep = 8u << 20;

} // namespace

PendingOutputFile::PendingOutputFile(const std::string& target) : target_(ResolveLink(target)) {
    if (target_.empty() || target_.back() == '/')
        return;
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return;
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return;
    }

    std::string pattern = DirectoryOf(target_) + "/.haulquill-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        // A file the process may write in a folder it may not add to (a shared file in a
        // system folder) is written in place, as it always could be. Other failures (a
        // full disk) keep the old file: writing in place would lose it on the same fault.
        if (errno != EACCES && errno != EPERM)
            return;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        regular_ = truncatePending_ = fd_ >= 0;
        return;
    }
    temporary_.assign(name.data());
    GuardTemporary(temporary_);
    fd_ = fd;
    regular_ = true;
    if (exists)
        KeepOwnerAndMode(fd_, existing);
    else
        ::fchmod(fd_, CreationMode()); // as creating the file directly would have made it
}

PendingOutputFile::~PendingOutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    ReleaseTemporary();
}

bool PendingOutputFile::write(const char* data, std::size_t size) {
    if (fd_ < 0 || failed_)
        return false;
    if (truncatePending_ && size > 0) {
        failed_ = ::ftruncate(fd_, 0) != 0;
        truncatePending_ = false;
    }
    while (size > 0 && !failed_) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    if (!failed_ && regular_ && written_ - writebackFrom_ >= writebackStep)
        startWriteback();
    return !failed_;
}

void PendingOutputFile::startWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                      static_cast<off_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
#endif
    writebackFrom_ = written_;
}

bool PendingOutputFile::commit() {
    if (fd_ < 0)
        return false;
    bool ok = !failed_;
    if (ok && truncatePending_) // an empty reply
        ok = ::ftruncate(fd_, 0) == 0;
    // On disk before the rename: else a crash could leave an empty file where the old one
    // was. Late write errors (a full disk under delayed allocation) show here too.
    if (ok && regular_)
        ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (temporary_.empty())
        return ok;
    if (!ok || ::rename(temporary_.c_str(), target_.c_str()) != 0)
        return false;
    temporary_.clear();
    ReleaseTemporary();
    SyncFolder(DirectoryOf(target_));
    return true;
}
