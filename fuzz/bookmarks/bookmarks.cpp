// The bookmarks file read and written back. Adding a folder moves the first line naming it
// last and keeps every other line, in order. Removing an entry takes out exactly that line
// and nothing else. File URLs made from absolute paths decode back to the path. The same
// bytes as KDE's places file: edited once, or left alone.
#include "platform/places/FavoritesList.h"
#include "platform/places/FileUrl.h"
#include "platform/places/UserPlaces.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace places = platform::places;

namespace {

std::string file;
std::string placesFile;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bookmarks: %s\n", what);
    std::abort();
}

std::string readFile(const std::string& path = file) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's lines as a reader sees them: a final line feed ends the last line, it does not
// start an empty one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        lines.push_back(
            text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

bool namesPlace(const std::string& line, const std::string& uri) {
    if (line.empty())
        return false;
    const places::FavoriteItem item(line, 0);
    const std::string_view lineUri = item.uri();
    if (lineUri == uri)
        return true;
    const auto a = places::pathForFileUrl(lineUri);
    const auto b = places::pathForFileUrl(uri);
    return a && b && *a == *b;
}

std::vector<std::string> without(std::vector<std::string> lines, const std::string& uri) {
    std::erase_if(lines, [&](const std::string& line) { return namesPlace(line, uri); });
    return lines;
}

// What fileUrlForPath promises for an absolute path: trailing slashes dropped.
std::string normalised(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void checkUrlRoundTrip(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return;
    const std::string url = places::fileUrlForPath(path);
    const auto back = places::pathForFileUrl(url);
    if (!back || *back != normalised(path))
        fail("a file URL made from a path does not decode back to it");
}

void checkAdd(const std::string& before, const std::string& uri) {
    auto list = places::FavoritesList::open(file);
    if (!list)
        fail("a readable file did not open");
    if (!list->insertLast(uri))
        fail("adding to a writable file failed");
    // The first entry naming the folder moves last, with its label (or the URL is appended);
    // every other line, later entries of the folder too, stays where it was.
    auto expected = linesOf(before);
    const auto first = std::find_if(expected.begin(), expected.end(),
                                    [&](const std::string& l) { return namesPlace(l, uri); });
    std::string moved = uri;
    if (first != expected.end()) {
        moved = *first;
        expected.erase(first);
    }
    expected.push_back(moved);
    if (linesOf(readFile()) != expected)
        fail("adding did not move exactly the first entry of the folder last");
}

// The same input as KDE's places file: what cannot be edited stays byte for byte, an add is
// done once, and what was added can be removed.
void checkUserPlaces(const std::string& before, const std::string& path) {
    using Edit = places::UserPlacesEdit;
    const places::UserPlace place{places::fileUrlForPath(path), "Folder", "folder-cloud"};
    const auto namesFolder = [&](const std::string& p) { return p == normalised(path); };
    const auto added = places::addUserPlace(placesFile, place);
    if (added.outcome == Edit::WriteFailed)
        fail("the places file could not be written");
    if (added.outcome == Edit::NotXbel) {
        if (readFile(placesFile) != before)
            fail("a places file that cannot be edited was changed");
        if (places::removeUserPlaces(placesFile, namesFolder).outcome != Edit::NotXbel)
            fail("a places file refused for adding was accepted for removing");
        return;
    }
    const std::string once = readFile(placesFile);
    if (places::addUserPlace(placesFile, place).outcome != Edit::Unchanged ||
        readFile(placesFile) != once)
        fail("adding the folder twice changed the places file again");
    if (places::removeUserPlaces(placesFile, namesFolder).outcome != Edit::Written)
        fail("the bookmark just added could not be removed");
    if (places::removeUserPlaces(placesFile, namesFolder).outcome != Edit::Unchanged)
        fail("a bookmark of the folder was left after removing");
}

void checkRemove(const std::string& before, std::size_t pick) {
    auto list = places::FavoritesList::open(file);
    if (!list)
        fail("a readable file did not open");
    const auto items = list->snapshot();
    for (const auto& item : items) {
        (void)item.displayName();
        if (const auto path = item.resolve(); path && (path->empty() || (*path)[0] != '/'))
            fail("an entry resolved to a relative path");
    }
    if (items.empty())
        return;
    const auto& item = items[pick % items.size()];
    if (!list->remove(item))
        fail("removing an entry of the snapshot failed");
    auto expected = linesOf(before);
    std::size_t seen = 0;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (*it == item.line() && seen++ == item.ordinal()) {
            expected.erase(it);
            break;
        }
    if (linesOf(readFile()) != expected)
        fail("removing did not take out exactly the one line");
    if (list->remove(item))
        fail("the same entry was removed twice");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory: the list writes atomically, and syncing to disk would slow every run.
    char folder[] = "/dev/shm/bookmarks.XXXXXX";
    if (!mkdtemp(folder))
        fail("no temporary folder");
    static const std::string made = folder;
    std::atexit([] { std::filesystem::remove_all(made); });
    file = made + "/gtk-3.0/bookmarks";
    placesFile = made + "/user-places.xbel";
    return 0;
}

// Input: one byte choosing the operation (bit 7: the KDE places file; else bit 1: removing,
// with the entry chosen by bits 2-6; else adding; bit 0: the file exists), a path up to the
// first line feed, then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto lf = rest.find('\n');
    if (lf == std::string_view::npos)
        return 0;
    const std::string path(rest.substr(0, lf));
    const std::string before(rest.substr(lf + 1));

    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
    if (choice & 1) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << before;
    }

    checkUrlRoundTrip(path);
    const bool absolute = !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
    if (choice & 0x80) {
        std::filesystem::remove(placesFile);
        std::ofstream(placesFile, std::ios::binary) << before;
        if (absolute)
            checkUserPlaces(before, path);
    } else if (choice & 2) {
        checkRemove(before, (choice & 0x7f) >> 2);
    } else if (absolute) {
        checkAdd((choice & 1) ? before : std::string(), places::fileUrlForPath(path));
    }
    return 0;
}
