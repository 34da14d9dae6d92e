#pragma once
// Text helpers too small for a library of their own, shared by the parsers.

#include <optional>

namespace platform::text {

// The value of one hexadecimal digit (either case); nullopt for any other character.
constexpr std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

} // namespace platform::text
