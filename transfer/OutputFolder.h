#pragma once
// Where the download's file goes: its folder, held open, and the file's name in it. The path
// is followed link by link as the kernel would follow it, but a link in a sticky folder that
// all may write is followed only when it is the process's own or the folder owner's (the
// kernel's fs.protected_symlinks rule, which a machine may have switched off), for every link
// on the way, the folders' as well as the last name's: nobody can point /tmp/restore at the
// user's home. The folder is held as a descriptor, so what was checked is what is written
// into, whatever is renamed or replaced by a link meanwhile.

#include "platform/files/UniqueFd.h"

#include <optional>
#include <string>

namespace haulquill {

class OutputFolder {
  public:
    // nullopt, errno set, when a folder on the way is missing or no folder, a link cannot be
    // read, links loop (ELOOP), a link is one the rule refuses (EACCES), or the path names
    // no file (it is empty or ends in a slash). A last name that does not exist yet, also
    // one a link points at, is no failure: the file is to be made.
    [[nodiscard]] static std::optional<OutputFolder> Find(const std::string& path);

    int fd() const { return fd_.get(); }              // the folder, opened with O_PATH
    const std::string& name() const { return name_; } // no slash in it

  private:
    OutputFolder(platform::files::UniqueFd fd, std::string name);

    platform::files::UniqueFd fd_;
    std::string name_;
};

} // namespace haulquill
