#pragma once
// Whole-file reads, atomic writes (AtomicWrite.h), existence tests and the home folder.

#include "platform/files/AtomicWrite.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

struct ReadLimits {
    // Bytes read at the most; what lies beyond is left unread.
    std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
    // False: a final symbolic link counts as unreadable (for files others may replace).
    bool followFinalLink = true;
};

// The whole file (or its first limits.maxBytes), or nullopt when it is missing, unreadable
// or not a regular file. Never waits on a FIFO or device put in a file's place.
[[nodiscard]] std::optional<std::string> readAll(const std::string& path,
                                                 const ReadLimits& limits = {});

// A whole file that others may have made as large as they liked: read as readAll reads it,
// no more than maxBytes + 1 bytes of it, and refused (TooLarge) when it holds more than
// maxBytes.
struct [[nodiscard]] WholeFile {
    enum Outcome { Read, Missing, Unreadable, TooLarge };
    Outcome outcome = Unreadable;
    std::string bytes; // when Read
};
WholeFile readWhole(const std::string& path, std::size_t maxBytes, bool followFinalLink = true);

// What a descriptor yields from its offset to its end, at most maxBytes, in chunks the size
// of what arrives (never what the file claims to hold); nullopt on a read error.
[[nodiscard]] std::optional<std::string> readFrom(int fd, std::size_t maxBytes);

// Anything at path (file, folder, ...), without following a final symbolic link's target
// being required: a dangling link counts as nothing, as stat() says.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);

// $HOME, else the password database's entry for the user.
std::string homeDirectory();

// "~" and "~/..." with the home folder; anything else unchanged.
std::string expandTilde(const std::string& path);

} // namespace platform::files
