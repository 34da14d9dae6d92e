#pragma once
// The bookmarks file's location and its lines.

#include <string>
#include <string_view>
#include <vector>

namespace platform::places {

// $XDG_CONFIG_HOME/gtk-3.0/bookmarks; ~/.config/gtk-3.0/bookmarks when XDG_CONFIG_HOME is
// unset, empty or relative (relative values are to be ignored).
std::string bookmarksFilePath();

// The file's lines without their line feeds; a last line without one counts too.
std::vector<std::string> splitLines(std::string_view text);

// Each line followed by a line feed.
std::string joinLines(const std::vector<std::string>& lines);

// Lines that name a favourite; empty lines are kept but are no entries.
inline bool isEntryLine(const std::string& line) {
    return !line.empty();
}

} // namespace platform::places
