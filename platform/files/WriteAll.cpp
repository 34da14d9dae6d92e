/*
 * Both functions loop until the view is empty, dropping from its front what the kernel took and
 * retrying when a signal interrupts. An empty view succeeds without touching the descriptor.
 */
#include "platform/files/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace platform::files {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // no progress on a non-empty write is as good as an error
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool writeAllAt(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        // pwrite does not move the descriptor's offset, so the position advances by hand: 4 of 10
        // bytes written at 100 leaves 6 for 104.
        at += n;
    }
    return true;
}

} // namespace platform::files
