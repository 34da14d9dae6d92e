#pragma once
// One running copy of a program per user: an exclusive flock(2) on a file in a folder only
// the user can write. The lock goes with the last open descriptor, so it vanishes with its
// holder however that ends (kill -9 included); the descriptor is close-on-exec, so children
// the holder starts never keep it.

#include "platform/files/UniqueFd.h"

#include <string>

namespace platform::session {

class InstanceLock {
  public:
    enum class State {
        held,          // this process holds it until destruction
        heldElsewhere, // another process of this user holds it
        unavailable,   // no safe place for it (see reason())
    };

    // name: the lock file's name. The folder is $XDG_RUNTIME_DIR where that is set, else
    // "$HOME/.cache/corrimont", else "/tmp/corrimont-UID", made with mode 0700 when missing.
    // A folder is used only when it is a directory (not a link) owned by this user that no
    // one else can write; the file is not used when it is a link or someone else's.
    explicit InstanceLock(const std::string& name);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    const std::string& path() const { return path_; }
    // Why the lock is unavailable, for the log.
    const std::string& reason() const { return reason_; }

  private:
    files::UniqueFd fd_;
    State state_ = State::unavailable;
    std::string path_;
    std::string reason_;
};

} // namespace platform::session
