/*
 * Both edits load the folder's list whole, walk it line by line and hand the changed text back to
 * the same FolderFile, which replaces or removes the file. A refusal filled in while opening goes
 * to the caller as it is. When the list already says what is asked, the outcome is Unchanged and
 * nothing is written.
 */
#include "platform/icons/HiddenList.h"

#include <string_view>

namespace platform::icons {
namespace {

constexpr std::size_t kLargestFile = 1 << 20; // far beyond any folder's list

std::optional<FolderFile> openList(const std::string& folderPath, FolderFileEdit& refusal) {
    return FolderFile::open(fileInFolder(folderPath, kHiddenListFileName), kLargestFile, refusal);
}

// Calls each(line, lineFeed) for every line of text, lineFeed being "\n" or "" for a last
// line without one.
template <typename Each> void forEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            each(text, std::string_view());
            return;
        }
        // "a\nb" yields ("a", "\n") and then ("b", ""); "a\n" yields one line, with no empty line
        // after it.
        each(text.substr(0, end), text.substr(end, 1));
        text.remove_prefix(end + 1);
    }
}

} // namespace

FolderFileEdit hideInFolder(const std::string& folderPath, const std::string& name) {
    FolderFileEdit refusal{FolderFileEdit::Failed, {}};
    const auto file = openList(folderPath, refusal);
    if (!file)
        return refusal;
    bool listed = false;
    forEachLine(file->content(),
                [&](std::string_view line, std::string_view) { listed = listed || line == name; });
    if (listed)
        return {FolderFileEdit::Unchanged, {}};
    std::string text = file->content();
    // Without this, adding "b" to a list ending in "a" would give the single name "ab".
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return file->replace(text + name + '\n');
}

FolderFileEdit unhideInFolder(const std::string& folderPath, const std::string& name) {
    FolderFileEdit refusal{FolderFileEdit::Failed, {}};
    const auto file = openList(folderPath, refusal);
    if (!file)
        return refusal;
    std::string kept;
    bool removed = false;
    bool onlyBlank = true;
    forEachLine(file->content(), [&](std::string_view line, std::string_view lineFeed) {
        // The match is exact, so a line "a\r" or "a " does not name "a" and stays.
        if (line == name) {
            removed = true;
            return;
        }
        kept.append(line).append(lineFeed);
        onlyBlank = onlyBlank && line.find_first_not_of(" \t\r") == std::string_view::npos;
    });
    if (!removed)
        return {FolderFileEdit::Unchanged, {}};
    return onlyBlank ? file->remove() : file->replace(kept);
}

} // namespace platform::icons
