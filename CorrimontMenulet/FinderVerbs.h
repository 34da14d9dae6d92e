#pragma once

#include <optional>

namespace menulet {

// "addplaces PATH" / "removeplaces PATH" (exactly two arguments, exact spelling): edits the
// file manager's sidebar, then its toolbar, and gives the exit status 0. Any other command
// line is no verb run: nullopt, and the caller starts the agent with the arguments unchanged.
std::optional<int> runFinderVerb(int argc, char** argv);

} // namespace menulet
