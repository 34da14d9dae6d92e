#pragma once
// Whole-file reads and atomic writes, existence tests and the home folder.

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// The whole file, or nullopt when it is missing, unreadable or not a regular file.
std::optional<std::string> readAll(const std::string& path);

// Writes bytes to a temporary file in the same folder, flushes it to disk and renames it over
// path, so readers see the old or the new content, never a part. The new file gets mode
// 0644 (or the mode of the file it replaces). On failure, returns a description of the error
// and leaves path untouched; on success, nullopt.
std::optional<std::string> writeAtomically(const std::string& path, std::string_view bytes);

// Anything at path (file, folder, ...), without following a final symbolic link's target
// being required: a dangling link counts as nothing, as stat() says.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);

// $HOME, else the password database's entry for the user.
std::string homeDirectory();

// "~" and "~/..." with the home folder; anything else unchanged.
std::string expandTilde(const std::string& path);

} // namespace platform::files
