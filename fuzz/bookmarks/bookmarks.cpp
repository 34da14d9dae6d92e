// The bookmarks file read and written back. Adding a folder keeps every line that names
// another place, in order, and leaves exactly one entry for the folder, last. Removing an
// entry takes out exactly that line and nothing else. File URLs made from absolute paths
// decode back to the path.
#include "FavoritesList.h"
#include "FileUrl.h"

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

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bookmarks: %s\n", what);
    std::abort();
}

std::string readFile() {
    std::ifstream in(file, std::ios::binary);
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
    const auto oldLines = linesOf(before);
    const auto newLines = linesOf(readFile());
    if (without(oldLines, uri) != without(newLines, uri))
        fail("adding changed, dropped or reordered another line");
    if (newLines.empty() || !namesPlace(newLines.back(), uri) ||
        std::count_if(newLines.begin(), newLines.end(),
                      [&](const std::string& l) { return namesPlace(l, uri); }) != 1)
        fail("after adding, the folder is not named exactly once, last");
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
    return 0;
}

// Input: one byte choosing the operation (and the entry to remove), a path up to the first
// line feed, then the file's bytes.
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
    if (choice & 2) {
        checkRemove(before, choice >> 2);
    } else if (!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos) {
        checkAdd((choice & 1) ? before : std::string(), places::fileUrlForPath(path));
    }
    return 0;
}
