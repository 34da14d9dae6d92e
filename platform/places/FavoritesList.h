#pragma once
// The file manager's sidebar favourites: the GTK bookmarks file, which GNOME Files, Nemo,
// Thunar and Caja show as their sidebar. Every operation reads the file afresh and writes
// it back atomically, so entries others add in between are kept, and every line this list
// does not change stays exactly as it was.

#include "platform/places/FavoriteItem.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::places {

class FavoritesList {
  public:
    // Larger bookmarks files are left alone: tens of thousands of entries, far beyond a
    // sidebar's.
    static constexpr std::size_t kLargestFile = 1 << 20;

    // The user's list (see bookmarksFilePath), or the one in file. nullopt when the file
    // exists but cannot be read or is larger than kLargestFile, with why in refusal when
    // given; a missing file is an empty list.
    [[nodiscard]] static std::optional<FavoritesList> open();
    [[nodiscard]] static std::optional<FavoritesList> open(std::string file,
                                                           std::string* refusal = nullptr);

    const std::string& file() const { return file_; }

    // The entries, in list order; empty when the file cannot be read (any more).
    std::vector<FavoriteItem> snapshot() const;

    // Puts uri at the end. The first entry already naming the same place is moved there, with
    // its label, instead of adding a twin; any later one stays as it is. Creates the file and
    // its folder when missing; a file that is a symbolic link is written through the link.
    [[nodiscard]] bool insertLast(const std::string& uri);

    // Takes out exactly the entry handed (one of a snapshot of this list); false when it is
    // no longer there or the file cannot be rewritten. A plain file left holding nothing at
    // all is deleted (GTK shows a missing file and an empty one alike, and a list made for the
    // entry leaves no trace); a link stays, its target emptied.
    [[nodiscard]] bool remove(const FavoriteItem& item);

  private:
    explicit FavoritesList(std::string file) : file_(std::move(file)) {}
    [[nodiscard]] std::optional<std::vector<std::string>>
    readLines(std::string* refusal = nullptr) const;
    [[nodiscard]] bool writeLines(const std::vector<std::string>& lines) const;
    [[nodiscard]] bool removeEmptied() const;

    std::string file_;
    // Per line text, the snapshot ordinals already removed through this list.
    std::map<std::string, std::vector<std::size_t>> removed_;
};

} // namespace platform::places
