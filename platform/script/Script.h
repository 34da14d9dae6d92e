#pragma once
// A runner for the small subset of AppleScript the post-install scripts are written in:
//
//   do shell script "TEXT" [with administrator privileges]
//   tell application "System Events"
//       make new login item at end with properties {path:"PATH", hidden:BOOL}
//   end tell
//
// Strings take the escapes \" and \\ only. The whole text is checked before anything runs,
// so a script with anything else in it is an Error and nothing of it is executed.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::script {

// A script that cannot be understood, or a statement that failed; the reason is the text.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    // Whether the process already has administrator rights; nullopt asks the system (root).
    std::optional<bool> privileged;
    // Without them, `with administrator privileges` runs the command through this program,
    // which asks the user for a password and may refuse.
    std::string elevator = "/usr/bin/pkexec";
};

// Runs the statements in order and stops at the first that fails (throwing Error). Returns
// the result of the last one: a shell command's standard output without its final line feed.
std::string run(std::string_view source, const Options& options = {});

// text as an AppleScript string literal, quotation marks included.
std::string quoteString(std::string_view text);

} // namespace platform::script
