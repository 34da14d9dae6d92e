#pragma once
// Login items as the Linux desktop keeps them: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/NAME.desktop (else ~/.config/autostart/), per application.

#include <string>

namespace platform::script {

// Adds the application at path (an absolute path; "NAME.app" bundles start their
// Contents/MacOS/NAME). Adding it again rewrites the same entry. Run as root through pkexec,
// it adds to the login items of the user who asked.
// hidden (start it without showing its windows) has no desktop equivalent and is only
// recorded. Throws Error.
void addLoginItem(const std::string& path, bool hidden);

// The entry's text, as addLoginItem writes it.
std::string autostartEntry(const std::string& path, bool hidden);

} // namespace platform::script
