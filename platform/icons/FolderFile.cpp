/*
 * Opens a small file once, remembers which file that was, and later replaces or deletes it only if
 * the name still leads there. A caller starts with open(), works out new bytes from content(),
 * then calls replace() or remove(). Both first ask changedMeanwhile(), which compares the name's
 * current state with the device and inode that open() recorded. Refusals and errors come back as a
 * FolderFileEdit, not as exceptions.
 */
#include "platform/icons/FolderFile.h"

#include "platform/files/Files.h"
#include "platform/files/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::icons {

std::string fileInFolder(const std::string& folder, const char* name) {
    return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
}

FolderFile::FolderFile(std::string path, bool missing, dev_t device, ino_t inode,
                       std::string content)
    : path_(std::move(path)), missing_(missing), device_(device), inode_(inode),
      content_(std::move(content)) {}

std::optional<FolderFile> FolderFile::open(const std::string& path, std::size_t maxBytes,
                                           FolderFileEdit& refusal) {
    // O_NOFOLLOW makes a link in the last path component fail with ELOOP, which is reported below
    // as LeftAlone. O_NONBLOCK lets a FIFO open at once, so that the file type check can refuse
    // it.
    const platform::files::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return FolderFile(path, true, 0, 0, {});
        refusal = {errno == ELOOP ? FolderFileEdit::LeftAlone : FolderFileEdit::Failed,
                   path + (errno == ELOOP ? " is a symbolic link"
                                          : ": " + std::string(std::strerror(errno)))};
        return std::nullopt;
    }
    struct stat st {};
    // Stays empty through every refusal before the read. The type is tested first because st_size
    // is only meaningful for a regular file. One byte beyond the limit is requested to notice
    // growth after fstat(): with a limit of 100, getting 101 bytes means refusal.
    std::optional<std::string> content;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        refusal = {FolderFileEdit::LeftAlone, path + " is not a plain file"};
    else if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        refusal = {FolderFileEdit::LeftAlone,
                   path + " is larger than " + std::to_string(maxBytes) + " bytes"};
    // Checked by name, but only to refuse: whatever is read and replaced is the file opened.
    else if (::access(path.c_str(), W_OK) != 0)
        refusal = {FolderFileEdit::LeftAlone, path + " is read-only"};
    else if (!(content = platform::files::readFrom(fd.get(), maxBytes + 1)))
        refusal = {FolderFileEdit::Failed, path + " cannot be read"};
    else if (content->size() > maxBytes)
        refusal = {FolderFileEdit::LeftAlone,
                   path + " is larger than " + std::to_string(maxBytes) + " bytes"};
    if (!content || content->size() > maxBytes)
        return std::nullopt;
    return FolderFile(path, false, st.st_dev, st.st_ino, std::move(*content));
}

std::optional<FolderFileEdit> FolderFile::changedMeanwhile() const {
    struct stat st {};
    const bool present = ::lstat(path_.c_str(), &st) == 0;
    // A file first seen as missing must still be missing; otherwise both numbers must match, since
    // an inode is unique only within its device. lstat() reports a link itself, so a link put at
    // the name does not pass for its target.
    if (missing_ ? !present : present && st.st_dev == device_ && st.st_ino == inode_)
        return std::nullopt;
    return FolderFileEdit{FolderFileEdit::LeftAlone, path_ + " changed while being edited"};
}

FolderFileEdit FolderFile::replace(std::string_view bytes) const {
    if (auto changed = changedMeanwhile())
        return *changed;
    // A link planted since is replaced, never followed. A folder's settings are never
    // programs, whatever mode another user gave them.
    if (auto written = platform::files::writeAtomically(path_, bytes, {.mostMode = 0666});
        !written.ok)
        return {FolderFileEdit::Failed, path_ + ": " + written.why};
    return {FolderFileEdit::Written, {}};
}

FolderFileEdit FolderFile::remove() const {
    if (auto changed = changedMeanwhile())
        return *changed;
    // ENOENT counts as success: the file was missing from the start or went after the check, and
    // the wanted state is reached.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return {FolderFileEdit::Failed, path_ + ": " + std::strerror(errno)};
    return {FolderFileEdit::Written, {}};
}

} // namespace platform::icons
