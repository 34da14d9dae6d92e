#pragma once
// Reading the splash file, which lives in a folder every local user may write: whatever is
// found there must not hold the agent's run loop or its memory.

#include <optional>
#include <string>

namespace menulet::splash {

// The file's first bytes, at most maxDueTimeText + 1 (enough to hold any date and to tell a
// longer text from one), or nullopt when there is no regular file at path to read. The file
// is opened without blocking (a FIFO) and without following a final symbolic link, so a
// planted link or FIFO counts as unreadable.
[[nodiscard]] std::optional<std::string> readSplashFile(const std::string& path);

} // namespace menulet::splash
