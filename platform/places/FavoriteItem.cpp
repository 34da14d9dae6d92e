/*
 * Cuts a bookmark line at its first blank into URI and label, and derives from them a name to show
 * and a local path. The two parts are views into line_, so they must not outlive the item.
 */
#include "platform/places/FavoriteItem.h"

#include "platform/places/FileUrl.h"

namespace platform::places {

FavoriteItem::FavoriteItem(std::string line, std::size_t ordinal)
    : line_(std::move(line)), ordinal_(ordinal) {}

std::string_view FavoriteItem::uri() const {
    return std::string_view(line_).substr(0, line_.find(' '));
}

std::optional<std::string_view> FavoriteItem::label() const {
    const auto blank = line_.find(' ');
    if (blank == std::string::npos || blank + 1 == line_.size())
        return std::nullopt;
    return std::string_view(line_).substr(blank + 1);
}

std::string FavoriteItem::displayName() const {
    if (const auto text = label())
        return std::string(*text);
    std::string_view rest = uri();
    std::string_view host;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        rest.remove_prefix(colon + 1);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            const auto slash = rest.find('/');
            host = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
    }
    // Query and fragment go first, or a slash inside them would be taken for one of the path's.
    rest = rest.substr(0, rest.find_first_of("?#"));
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (!rest.empty()) {
        const auto slash = rest.rfind('/');
        return decodeForDisplay(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
    }
    return host.empty() ? "/" : std::string(host);
}

std::optional<std::string> FavoriteItem::resolve() const {
    return pathForFileUrl(uri());
}

} // namespace platform::places
