#include "transfer/PendingOutputFile.h"

#include "platform/files/ReplacementFile.h"
#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAll.h"
#include "transfer/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace haulquill {

namespace {

using platform::files::UniqueFd;

mode_t CreationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Opens without waiting, so a FIFO nobody reads fails at once instead of holding the run for
// ever; what is opened is then written as usual, waiting where it must. The name was looked
// at already: a link put there since is not followed.
UniqueFd OpenForWriting(int folder, const std::string& name, int flags, mode_t mode = 0) {
    UniqueFd fd(::openat(folder, name.c_str(),
                         flags | O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.valid())
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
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

// Runs make(name) with fresh names ".haulquill-XXXXXX" until one is not taken (make false with
// EEXIST); the name made, or nullopt (errno set).
template <typename Make> std::optional<std::string> WithFreshName(Make make) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return std::nullopt;
        std::string name = ".haulquill-";
        for (const unsigned char r : random)
            name += letters[r % (sizeof letters - 1)];
        if (make(name))
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// Gives the unnamed file fd a name in the folder; false (errno set, EEXIST when the name is
// taken) when it cannot. Through /proc, which any process may; AT_EMPTY_PATH wants a
// privilege on older kernels, so it is the second way, for a root without /proc.
bool LinkUnnamed(int fd, int folder, const std::string& name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether an unnamed file could be given a name at the end.
bool UnnamedCanBeLinked() {
    return ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
}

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
        const ssize_t n = ::pread(from, buffer, sizeof buffer, in);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        in += n;
        if (!platform::files::writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n))))
            return false;
    }
}

} // namespace

PendingOutputFile::PendingOutputFile(const std::string& target)
    : folder_(OutputFolder::Find(target)) {
    if (!folder_)
        return;
    const int folder = folder_->fd();
    const std::string& name = folder_->name();
    struct stat existing {};
    const bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || S_ISLNK(existing.st_mode)))
        return; // a link put there since the look is not followed
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = OpenForWriting(folder, name, O_TRUNC);
        return;
    }

    // Read and write: a copy in place (see copyInPlace) reads the reply back.
    if (UnnamedCanBeLinked()) {
        fd_.reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        unnamed_ = fd_.valid();
    } else {
        errno = EOPNOTSUPP;
    }
    // A file system or kernel without unnamed files: a named one, removed unless put in place.
    if (!fd_.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const auto made = WithFreshName([&](const std::string& fresh) {
            fd_.reset(::openat(folder, fresh.c_str(),
                               O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
            return fd_.valid();
        });
        if (made) {
            named_ = *made;
            GuardTemporary(folder, named_);
        }
    }
    if (!fd_.valid()) {
        // A file the process may write in a folder it may not add to (a shared file in a
        // system folder) is written in place, as it always could be. Other failures (a
        // full disk) keep the old file: writing in place would lose it on the same fault.
        if (errno != EACCES && errno != EPERM)
            return;
        fd_ = OpenForWriting(folder, name, O_CREAT, 0666);
        regular_ = truncatePending_ = fd_.valid();
        return;
    }
    regular_ = true;
    // The new file takes the owner and permissions of the file it replaces, as far as the
    // process may set them: another user's file keeps at least its group where the process
    // belongs to it. Owner first: a change of owner clears the set-id bits.
    if (exists) {
        if (::fchown(fd_.get(), existing.st_uid, existing.st_gid) != 0 &&
            ::fchown(fd_.get(), static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // Not in that group either: the file keeps the group it was made with.
        }
        ::fchmod(fd_.get(), existing.st_mode & 07777);
    } else {
        ::fchmod(fd_.get(), CreationMode()); // as creating the file directly would have made it
    }
}

PendingOutputFile::~PendingOutputFile() {
    fd_.reset();
    removeNamed();
    ReleaseTemporary();
}

void PendingOutputFile::removeNamed() {
    if (!named_.empty())
        ::unlinkat(folder_->fd(), named_.c_str(), 0);
    named_.clear();
}

bool PendingOutputFile::write(const char* data, std::size_t size) {
    if (!fd_.valid() || failed_)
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
        failed_ = ::ftruncate(fd_.get(), 0) != 0;
        truncatePending_ = false;
    }
    if (!failed_ &&
        !platform::files::writeAll(
            fd_.get(), std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffered_)))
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
    ::sync_file_range(fd_.get(), static_cast<off_t>(writebackFrom_),
                      static_cast<off_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
#endif
    writebackFrom_ = written_;
}

bool PendingOutputFile::commit() {
    if (!fd_.valid())
        return false;
    bool ok = !failed_ && flush();
    if (ok && truncatePending_) // an empty reply
        ok = ::ftruncate(fd_.get(), 0) == 0;
    if (!unnamed_ && named_.empty()) { // written in place
        if (ok && regular_)
            ok = ::fsync(fd_.get()) == 0;
        return fd_.close() && ok;
    }
    // On disk before it takes the target's place: else a crash could leave an empty file
    // where the old one was. Late write errors (a full disk under delayed allocation) show
    // here too.
    if (!ok || ::fsync(fd_.get()) != 0)
        return false;
    ok = putInPlace();
    return fd_.close() && ok;
}

// A link cannot replace a file, so an unnamed file is linked in under the target's name only
// where there is none yet; over an existing file it gets a fresh name of its own and is renamed
// over the target at once, the rename replacing the old file in one step as it always did.
bool PendingOutputFile::putInPlace() {
    const SignalsHeld held;
    const int folder = folder_->fd();
    const std::string& name = folder_->name();
    if (unnamed_) {
        if (LinkUnnamed(fd_.get(), folder, name)) {
            platform::files::syncFolderAt(folder);
            return true;
        }
        if (errno != EEXIST)
            return false;
        const auto linked = WithFreshName(
            [&](const std::string& fresh) { return LinkUnnamed(fd_.get(), folder, fresh); });
        if (!linked)
            return false;
        named_ = *linked;
    }
    bool ok = ::renameat(folder, named_.c_str(), folder, name.c_str()) == 0;
    if (ok) {
        named_.clear();
        platform::files::syncFolderAt(folder);
    } else if (errno == EPERM || errno == EACCES) {
        ok = copyInPlace();
    }
    // While the signals are still held: the handler must not remove a name that is gone.
    removeNamed();
    ReleaseTemporary();
    return ok;
}

// A sticky folder (/tmp, a shared folder) refuses the rename over another user's file even
// where that file may be written. Known only now, with the whole reply in the new file: it is
// copied into the file, which keeps its owner and mode. Until this moment a failed transfer
// left the old contents whole, and the space is reserved first so a disk that fills cannot cut
// the copy short.
bool PendingOutputFile::copyInPlace() {
    // The target was looked at already: a link or anything but a regular file put there since
    // is not what was meant (and a FIFO must not hold the run).
    UniqueFd to(::openat(folder_->fd(), folder_->name().c_str(),
                         O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!to.valid())
        return false;
    struct stat info {};
    bool ok = ::fstat(to.get(), &info) == 0 && S_ISREG(info.st_mode) &&
              Reserve(to.get(), written_) && CopyAll(fd_.get(), to.get()) &&
              ::ftruncate(to.get(), static_cast<off_t>(written_)) == 0 && ::fsync(to.get()) == 0;
    ok = to.close() && ok;
    return ok;
}

} // namespace haulquill
