#include "Log.h"

#include <cstdio>
#include <string>
#include <syslog.h>

namespace platform::log {

void line(std::string_view text) {
    // openlog() with no ident uses the program's short name, which is what we want.
    static const bool opened = [] {
        openlog(nullptr, LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    const std::string copy(text);
    syslog(LOG_NOTICE, "%s", copy.c_str());
    std::fprintf(stderr, "%s\n", copy.c_str());
    std::fflush(stderr);
}

} // namespace platform::log
