#include "transfer/PendingOutputFile.h"

#include "platform/files/AtomicWrite.h"
#include "platform/files/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace haulquill {

namespace {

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

// Holds the stopping signals back while it lives: a run stopped halfway through copying the
// reply over the old file would leave part of each, and its handler would remove the only
// whole copy of the reply.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : stoppingSignals)
            sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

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

// Opens without waiting, so a FIFO nobody reads fails at once instead of holding the run for
// ever; what is opened is then written as usual, waiting where it must.
int OpenForWriting(const std::string& path, int flags, mode_t mode = 0) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Room on the disk for size bytes of fd, without changing the file: false when there is none.
// A file system that cannot reserve is written as before.
bool Reserve(int fd, std::uint64_t size) {
    if (size == 0)
        return true;
    int rc;
    do
        rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    while (rc != 0 && errno == EINTR);
    return rc == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

// Written data is handed to the disk in steps of this size while the reply still arrives,
// so the sync before the rename finds little left to write.
constexpr std::uint64_t writebackStep = 8u << 20;

// Copies all of from into to, from the start of both.
bool CopyAll(int from, int to) {
    off_t in = 0, out = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, 1u << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (in > 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
            return false;
        break; // no kernel copy between these two: by hand
    }
    char buffer[64 << 10];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!platform::files::writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n))))
            return false;
    }
}

} // namespace

PendingOutputFile::PendingOutputFile(const std::string& target) {
    // A link is followed, as opening it for writing would, also to a file not made yet: the
    // temporary file then sits beside the file it points at, so the rename replaces or makes
    // that file and the link stays. Links that loop fail, as opening them would.
    const auto resolved = platform::files::finalLinkTarget(target);
    if (!resolved)
        return;
    target_ = *resolved;
    if (target_.empty() || target_.back() == '/')
        return;
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return;
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = OpenForWriting(target_, O_TRUNC);
        return;
    }

    auto made = platform::files::ReplacementFile::createBeside(target_, ".haulquill-");
    if (!made) {
        // A file the process may write in a folder it may not add to (a shared file in a
        // system folder) is written in place, as it always could be. Other failures (a
        // full disk) keep the old file: writing in place would lose it on the same fault.
        if (errno != EACCES && errno != EPERM)
            return;
        fd_ = OpenForWriting(target_, O_CREAT, 0666);
        regular_ = truncatePending_ = fd_ >= 0;
        return;
    }
    replacement_.emplace(std::move(*made));
    GuardTemporary(replacement_->path());
    fd_ = replacement_->fd();
    regular_ = true;
    // The replacement takes the owner and permissions of the file it replaces, as far as the
    // process may set them: another user's file keeps at least its group where the process
    // belongs to it.
    if (exists) {
        replacement_->setOwner(existing.st_uid, existing.st_gid,
                               platform::files::OwnerChange::whereAllowedElseGroup);
        ::fchmod(fd_, existing.st_mode & 07777);
    } else {
        ::fchmod(fd_, CreationMode()); // as creating the file directly would have made it
    }
}

PendingOutputFile::~PendingOutputFile() {
    if (!replacement_ && fd_ >= 0)
        ::close(fd_);
    replacement_.reset(); // removes the temporary file unless it was put in place
    ReleaseTemporary();
}

bool PendingOutputFile::write(const char* data, std::size_t size) {
    if (fd_ < 0 || failed_)
        return false;
    while (size > 0) {
        const std::size_t taken = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, data, taken);
        buffered_ += taken;
        data += taken;
        size -= taken;
        if (buffered_ == buffer_.size() && !flush())
            return false;
    }
    return true;
}

bool PendingOutputFile::flush() {
    if (truncatePending_ && buffered_ > 0) {
        failed_ = ::ftruncate(fd_, 0) != 0;
        truncatePending_ = false;
    }
    if (!failed_ &&
        !platform::files::writeAll(
            fd_, std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffered_)))
        failed_ = true;
    if (failed_)
        return false;
    written_ += buffered_;
    buffered_ = 0;
    if (regular_ && written_ - writebackFrom_ >= writebackStep)
        startWriteback();
    return true;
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
    bool ok = !failed_ && flush();
    const int fd = std::exchange(fd_, -1);
    if (ok && truncatePending_) // an empty reply
        ok = ::ftruncate(fd, 0) == 0;
    if (!replacement_) {
        if (ok && regular_)
            ok = ::fsync(fd) == 0;
        return ::close(fd) == 0 && ok;
    }
    // On disk before the rename: else a crash could leave an empty file where the old one
    // was. Late write errors (a full disk under delayed allocation) show here too.
    ok = ok ? replacement_->flushAndClose() : (replacement_->close(), false);
    if (!ok)
        return false;
    // A copy in place is not stopped halfway, and the temporary file goes only once it is whole.
    std::optional<SignalsHeld> held;
    if (!replacement_->putInPlace(true)) {
        if (errno != EPERM && errno != EACCES)
            return false;
        held.emplace();
        if (!copyInPlace())
            return false;
    }
    replacement_.reset();
    ReleaseTemporary();
    return true;
}

// A sticky folder (/tmp, a shared folder) refuses the rename over another user's file even
// where that file may be written. Known only now, with the whole reply in the temporary file:
// it is copied into the file, which keeps its owner and mode, and the temporary file goes.
// Until this moment a failed transfer left the old contents whole, and the space is reserved
// first so a disk that fills cannot cut the copy short.
bool PendingOutputFile::copyInPlace() {
    // The target was resolved already: a link or anything but a regular file put there since
    // is not what was meant (and a FIFO must not hold the run).
    const int to = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (to < 0)
        return false;
    const int from = ::open(replacement_->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    bool ok = from >= 0 && ::fstat(to, &info) == 0 && S_ISREG(info.st_mode) &&
              Reserve(to, written_) && CopyAll(from, to) &&
              ::ftruncate(to, static_cast<off_t>(written_)) == 0 && ::fsync(to) == 0;
    if (from >= 0)
        ::close(from);
    ok = ::close(to) == 0 && ok;
    return ok;
}

} // namespace haulquill
