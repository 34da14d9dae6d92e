/*
 * Walks text one code point at a time with ICU's macros to find malformed UTF-8, and encodes
 * single code points.
 */
#include "platform/plist/Utf8.h"

#include <climits>
#include <cstdint>
#include <unicode/utf8.h>

namespace platform::plist::utf8 {

std::optional<std::size_t> firstInvalidByte(std::string_view text) {
    if (text.size() > INT32_MAX)
        return 0; // ICU counts in 32 bits; no property-list text gets near this size
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        // U8_NEXT moves i even over a bad sequence, so the start is kept: 'a', 'b', 0xFF gives 2,
        // not 3.
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return static_cast<std::size_t>(start);
    }
    return std::nullopt;
}

void append(std::string& out, char32_t codePoint) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    // The macro checks nothing; U+00E9 becomes the two bytes C3 A9.
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(codePoint));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

} // namespace platform::plist::utf8
