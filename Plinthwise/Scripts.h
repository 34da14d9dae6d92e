#pragma once
// The four fixed script texts of the post-install run, byte for byte as the product has
// always shipped them (indents included: some are tabs).

#include <string>

namespace plinthwise {

// Keeps swt_32.jar as swt.jar and deletes swt_64.jar.
std::string jarScript32();
// Keeps swt_64.jar as swt.jar and deletes swt_32.jar.
std::string jarScript64();
// Adds the agent to the login items; written to a file and run by the administrator script.
std::string loginItemScript();
// Everything that needs administrator rights, ending with running the login-item script in
// loginItemFile and deleting that file.
std::string administratorScript(const std::string& loginItemFile);

} // namespace plinthwise
