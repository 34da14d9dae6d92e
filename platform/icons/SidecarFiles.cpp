/*
 * Finds, reads, creates, rewrites and deletes the sidecar that belongs to an item. readSidecar()
 * tells a missing file from an unusable one, so a caller can choose between createSidecar() and
 * leaving the file alone. Creation and any change of size go through writeReplacing(), which
 * builds a new file and renames it; a change of equal size writes only the differing span into the
 * existing file.
 */
#include "platform/icons/SidecarFiles.h"

#include "platform/bytes/BigEndian.h"
#include "platform/files/Files.h"
#include "platform/files/ReplacementFile.h"
#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAll.h"
#include "platform/log/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::icons {
namespace {

// Writes bytes to a new file beside path and renames it over path.
bool writeReplacing(const std::string& path, std::string bytes, mode_t mode, uid_t uid, gid_t gid,
                    bool fillFileId) {
    auto file = platform::files::ReplacementFile::createBeside(path, ".corrimont-sidecar.");
    if (!file)
        return false;
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0)
        return false;
    // The inode number is known only once the new file exists, and the rename keeps it, so it is
    // filled in here, before the write. Its low 32 bits are what the field holds.
    if (fillFileId && bytes.size() >= AppleDouble::kFileIdOffset + 4 &&
        bytes.compare(84, 4, "ATTR") == 0)
        be::put32(bytes, AppleDouble::kFileIdOffset, static_cast<std::uint32_t>(st.st_ino));
    // A sidecar owned by another user is ignored by a Mac.
    file->setOwner(uid, gid, platform::files::OwnerChange::onlyAsRoot);
    // The mode is set after the owner, since a change of owner can clear the set-ID bits. Flushing
    // before the rename keeps an unfinished file from taking the name.
    return ::fchmod(file->fd(), mode) == 0 && file->write(bytes) && file->flushAndClose() &&
           file->putInPlace(false);
}

} // namespace

std::optional<std::string> sidecarPathFor(const std::string& itemPath) {
    std::string path = itemPath;
    // Trailing slashes go first, or the name would come out empty: "/a/b/" gives "/a/._b". The
    // size test leaves "/" itself for the check below.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (path == "/" || path.empty())
        return std::nullopt;
    if (slash == std::string::npos)
        return "._" + path;
    return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

SidecarContent readSidecar(const std::string& path) {
    SidecarContent content;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // Any other error leaves missing false and file empty, so the sidecar counts as present
        // but unusable and is not taken for absent.
        content.missing = errno == ENOENT;
        return content;
    }
    if (!S_ISREG(st.st_mode))
        return content;
    auto file = platform::files::readWhole(path, kLargestSidecar, false);
    if (file.outcome == platform::files::WholeFile::TooLarge)
        platform::log::line(path + " is larger than " + std::to_string(kLargestSidecar) +
                            " bytes: left alone");
    else if (file.outcome == platform::files::WholeFile::Read)
        content.file = AppleDouble::parse(std::move(file.bytes));
    return content;
}

bool createSidecar(const std::string& path, std::string bytes, const struct stat& item) {
    // Execute and set-ID bits are dropped: an item with mode 0755 gets a sidecar with 0644.
    const mode_t mode = item.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    return writeReplacing(path, std::move(bytes), mode, item.st_uid, item.st_gid, true);
}

bool rewriteSidecar(const std::string& path, const std::string& oldBytes,
                    const std::string& newBytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (oldBytes.size() != newBytes.size())
        return writeReplacing(path, newBytes, st.st_mode & 07777, st.st_uid, st.st_gid, false);
    // Narrows the write to the span that differs. From "abcdef" to "abXdYf", first stops at 2 and
    // end at 5, so "XdY" is written at offset 2.
    size_t first = 0;
    while (first < oldBytes.size() && oldBytes[first] == newBytes[first])
        ++first;
    if (first == oldBytes.size())
        return true;
    size_t end = oldBytes.size();
    // Needs no lower bound: the bytes at first are known to differ, so the loop stops there at the
    // latest.
    while (oldBytes[end - 1] == newBytes[end - 1])
        --end;
    platform::files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return false;
    bool ok =
        platform::files::writeAllAt(fd.get(), std::string_view(newBytes).substr(first, end - first),
                                    static_cast<off_t>(first)) &&
        ::fsync(fd.get()) == 0;
    // close() stands on the left so that it runs even after a failed write, and its own failure
    // counts as well.
    ok = fd.close() && ok;
    return ok;
}

bool removeFileIfPresent(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace platform::icons
