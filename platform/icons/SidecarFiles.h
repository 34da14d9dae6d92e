#pragma once
// Reading and writing "._NAME" sidecar files. New and replaced sidecars appear whole (written
// beside, flushed, renamed into place); a change that keeps the size is written in place, as
// the Mac does, so the file keeps its identity.

#include "platform/icons/AppleDouble.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform::icons {

// "._NAME" in the folder holding item; nullopt for "/" (it has no folder to hold one).
std::optional<std::string> sidecarPathFor(const std::string& itemPath);

// Larger sidecars are left alone (and logged): a resource fork holds at most 16 MiB of data.
inline constexpr std::size_t kLargestSidecar = 32 << 20;

struct [[nodiscard]] SidecarContent {
    bool missing = false;            // no file at all
    std::optional<AppleDouble> file; // set when present and well formed
};

// A sidecar that is not a regular file (a link, a folder), larger than kLargestSidecar or not
// an AppleDouble file is present but unusable: it is left alone.
SidecarContent readSidecar(const std::string& path);

// A new sidecar for item (whose status is given): it gets the item's owner (when we may give
// it) and read/write mode bits, and its own file number in the header.
[[nodiscard]] bool createSidecar(const std::string& path, std::string bytes,
                                 const struct stat& item);

// Replaces the content of an existing sidecar, keeping its mode and owner.
[[nodiscard]] bool rewriteSidecar(const std::string& path, const std::string& oldBytes,
                                  const std::string& newBytes);

// Removes path; a missing file is fine.
[[nodiscard]] bool removeFileIfPresent(const std::string& path);

} // namespace platform::icons
