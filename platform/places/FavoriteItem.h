#pragma once
// One entry of the favourites list: a line of the bookmarks file, "URI" or "URI LABEL".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::places {

class FavoriteItem {
  public:
    // ordinal: how many identical lines come before this one in the list it was read from,
    // so that twins stay apart when one of them is removed.
    FavoriteItem(std::string line, std::size_t ordinal);

    const std::string& line() const { return line_; }
    std::size_t ordinal() const { return ordinal_; }

    std::string_view uri() const;
    // The text after the first blank, when there is one and it is not empty.
    std::optional<std::string_view> label() const;

    // The label, else the last component of the URI's path (decoded for showing), else its
    // host, else "/".
    std::string displayName() const;

    // The local path the entry names; nullopt for anything but a cleanly decoding file URI.
    std::optional<std::string> resolve() const;

  private:
    std::string line_;
    std::size_t ordinal_;
};

} // namespace platform::places
