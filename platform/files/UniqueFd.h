#pragma once
// A descriptor with one owner, closed when the owner goes: nothing closes a descriptor by hand.

#include <unistd.h>
#include <utility>

namespace platform::files {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // The descriptor, no longer owned: the caller closes it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held, if any, and takes fd. A close error is not reported: a
    // file whose writes matter is closed with close() instead.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0)
            ::close(old);
    }

    // Closes now; false (errno set, EBADF when nothing was held) when the close fails, which
    // for a file written can be the first news of a write that did not reach the disk.
    [[nodiscard]] bool close() noexcept { return ::close(release()) == 0; }

  private:
    int fd_ = -1;
};

} // namespace platform::files
