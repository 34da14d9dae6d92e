#include "platform/places/FavoritesList.h"

#include "platform/files/Files.h"
#include "platform/places/BookmarkLines.h"
#include "platform/places/FileUrl.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::places {
namespace {

// Two URIs name the same place when they are equal or decode to the same local path
// ("%c3%a9" and "%C3%A9" are one folder).
bool samePlace(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    const auto pathA = pathForFileUrl(a);
    const auto pathB = pathForFileUrl(b);
    return pathA && pathB && *pathA == *pathB;
}

// mkdir -p with private folders, as GTK makes its configuration folder.
bool makeFolders(const std::string& folder) {
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string prefix = folder.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return platform::files::isDirectory(folder);
}

} // namespace

std::optional<FavoritesList> FavoritesList::open() {
    return open(bookmarksFilePath());
}

std::optional<FavoritesList> FavoritesList::open(std::string file, std::string* refusal) {
    FavoritesList list(std::move(file));
    if (!list.readLines(refusal))
        return std::nullopt;
    return list;
}

std::optional<std::vector<std::string>> FavoritesList::readLines(std::string* refusal) const {
    using platform::files::WholeFile;
    const auto file = platform::files::readWhole(file_, kLargestFile);
    switch (file.outcome) {
    case WholeFile::Read:
        return splitLines(file.bytes);
    case WholeFile::Missing:
        return std::vector<std::string>();
    case WholeFile::TooLarge:
        if (refusal)
            *refusal = file_ + " is larger than " + std::to_string(kLargestFile) + " bytes";
        return std::nullopt;
    case WholeFile::Unreadable:
        break;
    }
    if (refusal)
        *refusal = file_ + " cannot be read";
    return std::nullopt;
}

bool FavoritesList::writeLines(const std::vector<std::string>& lines) const {
    const auto slash = file_.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(file_.substr(0, slash)))
        return false;
    // A bookmarks file kept as a link (by a dotfile manager) stays one.
    return platform::files::writeAtomically(file_, joinLines(lines), {.keepLinks = true}).ok;
}

bool FavoritesList::removeEmptied() const {
    struct stat st {};
    if (::lstat(file_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return writeLines({});
    return ::unlink(file_.c_str()) == 0 || errno == ENOENT;
}

std::vector<FavoriteItem> FavoritesList::snapshot() const {
    std::vector<FavoriteItem> items;
    const auto lines = readLines();
    if (!lines)
        return items;
    std::map<std::string, std::size_t> seen;
    for (const auto& line : *lines)
        if (isEntryLine(line))
            items.emplace_back(line, seen[line]++);
    return items;
}

bool FavoritesList::insertLast(const std::string& uri) {
    const auto read = readLines();
    if (!read)
        return false;
    std::vector<std::string> lines = *read;
    // Only the first entry naming the place moves, with its label; later ones are entries of
    // their own (another label, say) and stay where they are.
    const auto first = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return isEntryLine(line) && samePlace(FavoriteItem(line, 0).uri(), uri);
    });
    std::string moved = uri;
    if (first != lines.end()) {
        moved = *first;
        lines.erase(first);
    }
    lines.push_back(moved);
    if (lines == *read)
        return true;
    return writeLines(lines);
}

bool FavoritesList::remove(const FavoriteItem& item) {
    auto& gone = removed_[item.line()];
    if (std::find(gone.begin(), gone.end(), item.ordinal()) != gone.end())
        return false;
    // Twins removed before this one no longer count in the file.
    const auto earlierGone = static_cast<std::size_t>(
        std::count_if(gone.begin(), gone.end(), [&](std::size_t o) { return o < item.ordinal(); }));
    std::size_t wanted = item.ordinal() - earlierGone;

    auto lines = readLines();
    if (!lines)
        return false;
    for (auto it = lines->begin(); it != lines->end(); ++it) {
        if (*it != item.line())
            continue;
        if (wanted-- != 0)
            continue;
        lines->erase(it);
        if (!(lines->empty() ? removeEmptied() : writeLines(*lines)))
            return false;
        gone.push_back(item.ordinal());
        return true;
    }
    return false;
}

} // namespace platform::places
