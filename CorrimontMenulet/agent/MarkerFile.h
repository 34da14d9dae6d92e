#pragma once
// Marker files in /tmp tell a console that starts what it was asked for.

#include <string>

namespace menulet::agent {

// Creates an empty file (mode 0644 less the umask) or gives an existing regular file a new
// modification time, its content kept. A symbolic link, a folder or anything else already at
// path is left alone, and so is a path that cannot be opened: the console is started anyway,
// so nothing is reported.
void touchMarkerFile(const std::string& path);

} // namespace menulet::agent
