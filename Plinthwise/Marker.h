#pragma once

#include <string>

namespace plinthwise {

// Makes name in folder an empty regular file, replacing whatever non-folder is there.
// The folder is open to every user, and the tool may run as root: a symbolic link planted
// under that name is removed, never followed. Returns whether the empty file is there now.
[[nodiscard]] bool createEmptyMarker(const std::string& folder, const std::string& name);

} // namespace plinthwise
