/*
 * Edits a desktop entry file as a list of lines, so that lines it does not touch are written back
 * unchanged. readLines opens and splits the file and leaves the checked FolderFile with the
 * caller; writeLines joins the lines and replaces the file through that same object, which refuses
 * if the name has come to mean another file. Between the two, groupRange finds the group and the
 * public functions change lines within its bounds. When nothing needs changing they return before
 * any write.
 */
#include "platform/icons/DirectoryIcon.h"

#include <optional>
#include <string_view>
#include <vector>

namespace platform::icons {
namespace {

constexpr std::size_t kLargestFile = 1 << 20; // far beyond any folder's settings
constexpr char kGroup[] = "[Desktop Entry]";

// The lines are held without their line feeds. endsWithLineFeed records whether the last one had
// its own, which lets writeLines reproduce the ending; an empty file has no lines and stays empty.
struct Lines {
    bool missing = false;
    std::vector<std::string> lines;
    bool endsWithLineFeed = true;
};

// Strips only spaces and tabs. Once the first search has found a character the last one must find
// one too, so the length is at least 1.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool isGroupHeader(const std::string& line) {
    return !line.empty() && line.front() == '[';
}

// The whole key is compared, so "Icon = a" matches while "Icon[de]=a" and "#Icon=a" do not.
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
            // Doubled so that a backslash in the value is not read back as the start of an escape.
            out += "\\\\";
            break;
        // A raw line feed would end the entry and turn the rest of the value into a line of its
        // own.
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
            // Readers skip spaces after the equals sign, so only a leading space needs escaping: "
            // a b" becomes "\sa b".
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The file as lines, read through the descriptor that was checked; a reason when it may not
// be changed.
std::optional<Lines> readLines(const std::string& path, std::optional<FolderFile>& file,
                               DirectoryIconEdit& refusal) {
    file = FolderFile::open(path, kLargestFile, refusal);
    if (!file)
        return std::nullopt;
    Lines read;
    read.missing = file->missing();
    std::string_view rest = file->content();
    // "a\nb" gives the lines a and b with endsWithLineFeed false; "a\n" gives just a with it true,
    // and no empty line after it.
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

DirectoryIconEdit writeLines(const FolderFile& to, const Lines& file) {
    std::string text;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        text += file.lines[i];
        if (i + 1 < file.lines.size() || file.endsWithLineFeed)
            text += '\n';
    }
    return to.replace(text);
}

// [begin, end) of the first [Desktop Entry] group's lines, header included.
std::optional<std::pair<std::size_t, std::size_t>>
groupRange(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trimmed(lines[i]) != kGroup)
            continue;
        std::size_t end = i + 1;
        // The group runs to the next line starting with a bracket or to the end of the file, so
        // end may equal lines.size().
        while (end < lines.size() && !isGroupHeader(lines[end]))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

} // namespace

DirectoryIconEdit setDirectoryIcon(const std::string& folderPath, const std::string& picturePath) {
    const std::string path = fileInFolder(folderPath, kDirectoryFileName);
    DirectoryIconEdit refusal{DirectoryIconEdit::Failed, {}};
    std::optional<FolderFile> checked;
    auto file = readLines(path, checked, refusal);
    if (!file)
        return refusal;
    const std::string line = "Icon=" + escaped(picturePath);
    auto& lines = file->lines;
    if (const auto group = groupRange(lines)) {
        auto [begin, end] = *group;
        for (std::size_t i = begin + 1; i < end; ++i) {
            if (!isIconKey(lines[i]))
                continue;
            // The full line is compared, so "Icon = a" is still rewritten as "Icon=a". Only the
            // group's first icon line is looked at.
            if (lines[i] == line)
                return {DirectoryIconEdit::Unchanged, {}};
            lines[i] = line;
            return writeLines(*checked, *file);
        }
        // After the group's last line that is not blank, before the blank that parts groups.
        while (end > begin + 1 && isBlankLine(lines[end - 1]))
            --end;
        // With the header at 0, "Name=a" at 1, a blank at 2 and the next group at 3, end drops
        // from 3 to 2 and the line goes in before the blank. In a group of blanks alone it lands
        // right below the header.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), line);
        return writeLines(*checked, *file);
    }
    // The group goes first, as desktop entries want it, after any comments that open the file.
    std::size_t at = 0;
    while (at < lines.size() && !isGroupHeader(lines[at]))
        ++at;
    std::vector<std::string> added = {kGroup, line};
    // The blank line parts the new group from the one that follows; at the end of the file none is
    // needed.
    if (at < lines.size())
        added.emplace_back();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    // The list has already grown, so the subtraction gives its old length, and equality means the
    // group was appended. Its icon line is then last and gets a line feed. Otherwise the old last
    // line is still last and keeps its ending.
    if (!file->missing && !file->endsWithLineFeed && at == lines.size() - added.size())
        file->endsWithLineFeed = true;
    return writeLines(*checked, *file);
}

DirectoryIconEdit removeDirectoryIcon(const std::string& folderPath) {
    const std::string path = fileInFolder(folderPath, kDirectoryFileName);
    DirectoryIconEdit refusal{DirectoryIconEdit::Failed, {}};
    std::optional<FolderFile> checked;
    auto file = readLines(path, checked, refusal);
    if (!file)
        return refusal;
    auto& lines = file->lines;
    const auto group = groupRange(lines);
    if (file->missing || !group)
        return {DirectoryIconEdit::Unchanged, {}};
    auto [begin, end] = *group;
    std::size_t removed = 0;
    // Going backwards, an erase shifts only lines already visited. Repeated icon lines all go, and
    // the loop stops before the header at begin.
    for (std::size_t i = end; i-- > begin + 1;) {
        if (isIconKey(lines[i])) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    if (removed == 0)
        return {DirectoryIconEdit::Unchanged, {}};
    // The erased lines moved the group's end up: a range of [0, 4) with one removal is now [0, 3).
    end -= removed;
    // A comment line counts as content and keeps the group. An empty group goes with its header
    // and its trailing blank lines.
    bool groupEmpty = true;
    for (std::size_t i = begin + 1; i < end; ++i)
        groupEmpty = groupEmpty && isBlankLine(lines[i]);
    if (groupEmpty)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));

    bool nothingLeft = true;
    for (const auto& line : lines)
        nothingLeft = nothingLeft && isBlankLine(line);
    // The file is deleted only when no other group, key or comment remains anywhere in it.
    if (nothingLeft)
        return checked->remove();
    return writeLines(*checked, *file);
}

} // namespace platform::icons
