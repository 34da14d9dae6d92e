#pragma once

#include <optional>
#include <string>

namespace plinthwise {

// Writes bytes to a new file with an unpredictable name in the temporary-files folder
// ($TMPDIR, else /tmp), created exclusively and readable and writable by the owner only.
// Returns its path, or nullopt (and leaves nothing behind) when it cannot be written.
[[nodiscard]] std::optional<std::string> writePrivateTempFile(const std::string& bytes);

} // namespace plinthwise
