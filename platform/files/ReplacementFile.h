#pragma once
// A new file made beside the file it is to replace and renamed over it once complete, so
// readers and a crash see the old content or the new, never a part. The one place that
// creates such temporary files: exclusively (never through a planted link), private until
// given its mode, and removed again unless put in place.

#include "platform/files/UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::files {

// Whose the new file becomes, as far as the process may decide it.
enum class OwnerChange {
    onlyAsRoot,            // tried by root only; others keep the file as their own
    whereAllowed,          // tried always, a refusal is no failure
    whereAllowedElseGroup, // as whereAllowed, and on refusal at least the group
};

class ReplacementFile {
  public:
    // Creates "FOLDER/<namePrefix>XXXXXX" in target's folder (O_EXCL, mode 0600, close on
    // exec). nullopt, errno set, when it cannot be made.
    [[nodiscard]] static std::optional<ReplacementFile> createBeside(const std::string& target,
                                                                     std::string_view namePrefix);

    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile(); // closes and removes the file unless it was put in place

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }

    // Owner and group before the mode: a change of owner clears the set-id bits.
    void setOwner(uid_t uid, gid_t gid, OwnerChange how);
    [[nodiscard]] bool write(std::string_view bytes);

    // Flushes the content to disk and closes the file; false (errno set) when either fails,
    // late write errors included. The file stays, to be put in place or removed.
    [[nodiscard]] bool flushAndClose();
    // Closes without flushing (for a caller that flushed the data itself).
    [[nodiscard]] bool close();

    // Renames the closed file over the target; then, when asked, flushes the folder so the
    // rename itself survives a crash (a folder that cannot be flushed is no failure: the new
    // content is in place by then).
    [[nodiscard]] bool putInPlace(bool syncFolder);

  private:
    ReplacementFile(UniqueFd fd, std::string path, std::string target);

    UniqueFd fd_;
    std::string path_; // empty once put in place
    std::string target_;
};

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folderOf(const std::string& path);

// Flushes a folder's entries to disk; failures are ignored (see putInPlace).
void syncFolder(const std::string& folder);
// The same for a folder held open (an O_PATH descriptor will do), without its path being
// looked up again.
void syncFolderAt(int folder);

} // namespace platform::files
