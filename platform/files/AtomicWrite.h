#pragma once
// The one place that writes a file by way of a temporary file renamed over it.

#include "platform/files/Outcome.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::files {

struct AtomicWriteOptions {
    // What a symbolic link at the path is to stay. false: the link is replaced by a plain
    // file (for paths in folders others may write, where a planted link must not send the
    // write elsewhere). true: the write goes to the link's final target, beside it, and the
    // links stay links (for a user's own settings, which dotfile managers keep as links).
    bool keepLinks = false;
    // Mode of a file that did not exist before.
    mode_t newFileMode = 0644;
    // The most of the replaced file's mode that is kept (for files that never need to be
    // programs).
    mode_t mostMode = 07777;
};

// Writes bytes to a temporary file beside the file, flushes it to disk, renames it over the
// file and flushes the folder, so readers and a crash see the old or the new content, never a
// part or nothing. The replaced file's mode is kept (its set-user-id and set-group-id bits
// only where the owner or group could be kept too), and its owner and group where the
// process may set them. On failure, says why and leaves the file untouched.
Outcome writeAtomically(const std::string& path, std::string_view bytes,
                        const AtomicWriteOptions& options = {});

// The file a path finally names, following symbolic links (also dangling ones) link by link;
// the path itself when it is no link. nullopt when a link cannot be read, links loop, or a link
// is one the kernel's protection of shared folders would refuse (another user's in /tmp).
[[nodiscard]] std::optional<std::string> finalLinkTarget(const std::string& path);

} // namespace platform::files
