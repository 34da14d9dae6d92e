#pragma once
// The system log: each line goes to syslog(3) under the program's name and, as the desktop's
// own log call does, to standard error, so users and tests can read it. The copy on standard
// error is a convenience: it never waits (a pipe nobody drains loses lines instead) and skips a
// pipe whose reader is gone (programs ignore SIGPIPE besides, for the moment it goes).

#include <string_view>

namespace platform::log {

// Lines are logged as given; an embedded line feed stays (syslog shows it as one entry).
void line(std::string_view text);

// Writes text (line feed included) to standard error as far as it goes without waiting; the
// rest is dropped. For other messages that only go there (the toolkit's warnings).
void toStandardError(std::string_view text);

} // namespace platform::log
