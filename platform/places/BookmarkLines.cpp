/*
 * Finds the bookmarks file and converts between its text and a list of lines.
 */
#include "platform/places/BookmarkLines.h"

#include "platform/files/Files.h"

#include <cstdlib>

namespace platform::places {

std::string bookmarksFilePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string config =
        (xdg && xdg[0] == '/') ? std::string(xdg) : platform::files::homeDirectory() + "/.config";
    return config + "/gtk-3.0/bookmarks";
}

// "a\nb" and "a\nb\n" both give a and b, so joining them again adds a missing final line feed;
// "\n" gives one empty line and empty text gives none.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace platform::places
