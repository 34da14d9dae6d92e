#pragma once
// UTF-8 checks and encoding shared by the reader and the writer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::plist::utf8 {

// Offset of the first byte that is not part of well-formed UTF-8, or nullopt when the whole
// text is well-formed (no overlong forms, no encoded surrogates).
std::optional<std::size_t> firstInvalidByte(std::string_view text);

// Appends a Unicode scalar value (not a surrogate) in UTF-8.
void append(std::string& out, char32_t codePoint);

} // namespace platform::plist::utf8
