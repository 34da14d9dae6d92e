#pragma once
// File URLs as the bookmarks file holds them: "file://" and the percent-encoded path.

#include <optional>
#include <string>
#include <string_view>

namespace platform::places {

// "file://" + the path percent-encoded byte by byte (letters, digits and "!$&'()*+,-./:=@_~"
// stay as they are, the same set GTK leaves). A relative path is taken from the working
// folder; trailing slashes are dropped, so a folder has one URL however it was spelled.
std::string fileUrlForPath(const std::string& path);

// The local path of a "file:" URI with an empty or "localhost" host, decoded; nullopt for
// any other URI and for one that does not decode cleanly (a bad or NUL escape, an escaped
// "/", a query or fragment, a relative path). The path carries no trailing slash.
std::optional<std::string> pathForFileUrl(std::string_view uri);

// Percent-escapes decoded where well formed, everything else kept: for showing, not for
// finding files.
std::string decodeForDisplay(std::string_view text);

} // namespace platform::places
