#include "platform/icons/DirectoryIcon.h"

#include "platform/files/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::icons {
namespace {

constexpr off_t kLargestFile = 1 << 20; // far beyond any folder's settings
constexpr char kGroup[] = "[Desktop Entry]";

struct Lines {
    bool missing = false;
    std::vector<std::string> lines;
    bool endsWithLineFeed = true;
};

std::string pathIn(const std::string& folder) {
    return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + kDirectoryFileName;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool isGroupHeader(const std::string& line) {
    return !line.empty() && line.front() == '[';
}

bool isIconKey(const std::string& line) {
    const auto equals = line.find('=');
    return equals != std::string::npos && trimmed(line.substr(0, equals)) == "Icon";
}

bool isBlankLine(const std::string& line) {
    return trimmed(line).empty();
}

// A value as desktop entries escape one.
std::string escaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (const char c = value[i]) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The file, read without following a link or waiting on a FIFO; a reason when it may not be
// changed.
std::optional<Lines> readLines(const std::string& path, DirectoryIconEdit& refusal) {
    Lines read;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            read.missing = true;
            return read;
        }
        refusal = {errno == ELOOP ? DirectoryIconEdit::LeftAlone : DirectoryIconEdit::Failed,
                   path + (errno == ELOOP ? " is a symbolic link"
                                          : ": " + std::string(std::strerror(errno)))};
        return std::nullopt;
    }
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestFile) {
        refusal = {DirectoryIconEdit::LeftAlone, path + " is not a plain file of settings"};
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    if (::access(path.c_str(), W_OK) != 0) {
        refusal = {DirectoryIconEdit::LeftAlone, path + " is read-only"};
        return std::nullopt;
    }
    const auto bytes = platform::files::readAll(path);
    if (!bytes) {
        refusal = {DirectoryIconEdit::Failed, path + " cannot be read"};
        return std::nullopt;
    }
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        read.lines.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) {
            read.endsWithLineFeed = false;
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return read;
}

DirectoryIconEdit writeLines(const std::string& path, const Lines& file) {
    std::string text;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        text += file.lines[i];
        if (i + 1 < file.lines.size() || file.endsWithLineFeed)
            text += '\n';
    }
    // A link planted meanwhile is replaced, never followed.
    if (auto error = platform::files::writeAtomically(path, text))
        return {DirectoryIconEdit::Failed, path + ": " + *error};
    return {DirectoryIconEdit::Written, {}};
}

// [begin, end) of the first [Desktop Entry] group's lines, header included.
std::optional<std::pair<std::size_t, std::size_t>>
groupRange(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trimmed(lines[i]) != kGroup)
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !isGroupHeader(lines[end]))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

} // namespace

DirectoryIconEdit setDirectoryIcon(const std::string& folderPath, const std::string& picturePath) {
    const std::string path = pathIn(folderPath);
    DirectoryIconEdit refusal{DirectoryIconEdit::Failed, {}};
    auto file = readLines(path, refusal);
    if (!file)
        return refusal;
    const std::string line = "Icon=" + escaped(picturePath);
    auto& lines = file->lines;
    if (const auto group = groupRange(lines)) {
        auto [begin, end] = *group;
        for (std::size_t i = begin + 1; i < end; ++i) {
            if (!isIconKey(lines[i]))
                continue;
            if (lines[i] == line)
                return {DirectoryIconEdit::Unchanged, {}};
            lines[i] = line;
            return writeLines(path, *file);
        }
        // After the group's last line that is not blank, before the blank that parts groups.
        while (end > begin + 1 && isBlankLine(lines[end - 1]))
            --end;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), line);
        return writeLines(path, *file);
    }
    // The group goes first, as desktop entries want it, after any comments that open the file.
    std::size_t at = 0;
    while (at < lines.size() && !isGroupHeader(lines[at]))
        ++at;
    std::vector<std::string> added = {kGroup, line};
    if (at < lines.size())
        added.emplace_back();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    if (!file->missing && !file->endsWithLineFeed && at == lines.size() - added.size())
        file->endsWithLineFeed = true;
    return writeLines(path, *file);
}

DirectoryIconEdit removeDirectoryIcon(const std::string& folderPath) {
    const std::string path = pathIn(folderPath);
    DirectoryIconEdit refusal{DirectoryIconEdit::Failed, {}};
    auto file = readLines(path, refusal);
    if (!file)
        return refusal;
    auto& lines = file->lines;
    const auto group = groupRange(lines);
    if (file->missing || !group)
        return {DirectoryIconEdit::Unchanged, {}};
    auto [begin, end] = *group;
    std::size_t removed = 0;
    for (std::size_t i = end; i-- > begin + 1;) {
        if (isIconKey(lines[i])) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    if (removed == 0)
        return {DirectoryIconEdit::Unchanged, {}};
    end -= removed;
    bool groupEmpty = true;
    for (std::size_t i = begin + 1; i < end; ++i)
        groupEmpty = groupEmpty && isBlankLine(lines[i]);
    if (groupEmpty)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));

    bool nothingLeft = true;
    for (const auto& line : lines)
        nothingLeft = nothingLeft && isBlankLine(line);
    if (nothingLeft) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return {DirectoryIconEdit::Failed, path + ": " + std::strerror(errno)};
        return {DirectoryIconEdit::Written, {}};
    }
    return writeLines(path, *file);
}

} // namespace platform::icons
