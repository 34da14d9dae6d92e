/*
 * Renumbers records by parsing each key strictly, shifting those at or after a position and
 * copying everything into a new dictionary. Working in a copy matters: renaming "2" to "3" in
 * place would hit the old "3".
 */
#include "CorrimontMenulet/toolbar/RecordKeys.h"

#include <charconv>
#include <climits>

namespace menulet::toolbar {

namespace plist = platform::plist;

std::optional<std::size_t> positionOfKey(const std::string& key) {
    // "0" passes, while "", "07", "+3" and "-1" do not. from_chars would accept the minus sign by
    // itself, so the first character is tested here.
    if (key.empty() || (key.size() > 1 && key[0] == '0') || key[0] < '0' || key[0] > '9')
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // INT_MAX itself is refused too, so that a shift never overflows.
    if (error != std::errc() || end != key.data() + key.size() || value == INT_MAX)
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

std::string keyOfPosition(std::size_t position) {
    return std::to_string(position);
}

// With from 2 and shift 1, "1" stays and "2" becomes "3". For a removal at 2, pass from 3 and drop
// record "2" first, or the renamed "3" would collide with it.
plist::Tree shiftedRecords(plist::Node records, std::size_t from, int shift) {
    plist::Tree shifted = plist::Tree::dictionary();
    for (const auto& key : records.keys()) {
        std::string newKey = key;
        if (const auto position = positionOfKey(key); position && *position >= from)
            newKey =
                keyOfPosition(static_cast<std::size_t>(static_cast<long long>(*position) + shift));
        shifted.root().set(newKey, plist::Tree::copyOf(*records.find(key)));
    }
    return shifted;
}

} // namespace menulet::toolbar
