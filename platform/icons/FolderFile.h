#pragma once
// A small settings file inside a folder others may write (".directory", ".hidden"), edited
// with care: opened without following a link or waiting on a FIFO, checked to be a plain
// file the user may write, read through that same descriptor with a byte limit, and replaced
// or removed only while its name still names the file that was checked. A link or another
// file renamed over it meanwhile is never read, so nothing else can be copied into it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::icons {

struct [[nodiscard]] FolderFileEdit {
    enum Outcome {
        Written,   // the file was written or removed
        Unchanged, // already so
        LeftAlone, // not a plain file we may change (a link, a folder, read-only, too large)
        Failed,
    };
    Outcome outcome;
    std::string detail; // for a log line
};

// "FOLDER/NAME", with or without a slash ending folder.
std::string fileInFolder(const std::string& folder, const char* name);

class FolderFile {
  public:
    // The file at path, read; a missing file opens as missing and empty. nullopt, with why in
    // refusal, when it may not be changed or cannot be read.
    [[nodiscard]] static std::optional<FolderFile>
    open(const std::string& path, std::size_t maxBytes, FolderFileEdit& refusal);

    bool missing() const { return missing_; }
    const std::string& content() const { return content_; }

    // Puts bytes in the file's place (whole, by way of a file renamed over it: never through
    // a link planted meanwhile), keeping the checked file's mode and owner.
    FolderFileEdit replace(std::string_view bytes) const;
    // Deletes the file.
    FolderFileEdit remove() const;

  private:
    FolderFile(std::string path, bool missing, dev_t device, ino_t inode, std::string content);
    // Refusal unless the name still names the file that was read (or still nothing).
    std::optional<FolderFileEdit> changedMeanwhile() const;

    std::string path_;
    bool missing_;
    dev_t device_;
    ino_t inode_;
    std::string content_;
};

} // namespace platform::icons
