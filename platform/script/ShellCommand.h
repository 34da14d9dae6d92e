#pragma once
// One `do shell script`: the text runs through "/bin/sh -c", with standard input from the
// null device. Its output is collected in unnamed temporary files rather than a pipe, so
// a program it leaves running in the background cannot keep the caller waiting.

#include "platform/script/Script.h"

#include <string>

namespace platform::script {

// Waits for the shell to end and returns its standard output without the final line feed.
// Throws Error when it cannot be started or ends with a status other than 0 (the text is
// its standard error, if any). With administrator set and options not privileged, the shell
// runs through options.elevator; a refusal comes back as that program's failure.
std::string runShell(const std::string& text, bool administrator, const Options& options);

} // namespace platform::script
