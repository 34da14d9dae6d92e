#pragma once
// The system log: each line goes to syslog(3) under the program's name and, as the desktop's
// own log call does, to standard error, so users and tests can read it.

#include <string_view>

namespace platform::log {

// Lines are logged as given; an embedded line feed stays (syslog shows it as one entry).
void line(std::string_view text);

} // namespace platform::log
