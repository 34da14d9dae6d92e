#pragma once
// Writing a whole buffer to a file descriptor, through short writes and interruptions.

#include <string_view>
#include <sys/types.h>

namespace platform::files {

// Writes every byte at the descriptor's offset; false (errno set) at the first failure, some
// bytes then possibly written.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes);

// The same at a given position, leaving the descriptor's offset alone.
[[nodiscard]] bool writeAllAt(int fd, std::string_view bytes, off_t at);

} // namespace platform::files
