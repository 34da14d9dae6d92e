#pragma once
// Whole-file reads, atomic writes (AtomicWrite.h), existence tests and the home folder.

#include "platform/files/AtomicWrite.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// The whole file, or nullopt when it is missing, unreadable or not a regular file.
std::optional<std::string> readAll(const std::string& path);

// Anything at path (file, folder, ...), without following a final symbolic link's target
// being required: a dangling link counts as nothing, as stat() says.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);

// $HOME, else the password database's entry for the user.
std::string homeDirectory();

// "~" and "~/..." with the home folder; anything else unchanged.
std::string expandTilde(const std::string& path);

} // namespace platform::files
