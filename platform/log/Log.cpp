#include "platform/log/Log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace platform::log {

// A full pipe that nobody drains, or one whose reader is gone, drops the rest of the text.
// Pieces of at most PIPE_BUF bytes go into a pipe that poll() calls writable without blocking.
void toStandardError(std::string_view text) {
    while (!text.empty()) {
        pollfd p{STDERR_FILENO, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(p.revents & POLLOUT))
            return;
        const ssize_t n =
            ::write(STDERR_FILENO, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void line(std::string_view text) {
    // openlog() with no ident uses the program's short name, which is what we want.
    static const bool opened = [] {
        openlog(nullptr, LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    std::string copy(text);
    syslog(LOG_NOTICE, "%s", copy.c_str());
    copy += '\n';
    toStandardError(copy);
}

} // namespace platform::log
