/*
 * Makes valid UTF-8 text of raw bytes and measures its code points; pure ASCII skips the ICU round
 * trip.
 */
#include "CorrimontMenulet/protocol/Utf8.h"

#include <algorithm>
#include <unicode/unistr.h>

namespace menulet::protocol {

bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    if (isAscii(bytes))
        return std::string(bytes);
    // ICU's UTF-8 conversion substitutes U+FFFD for each ill-formed sequence.
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

std::size_t codePointLength(std::string_view bytes) {
    if (bytes.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // The lead byte alone decides: 0xE2 gives 3, a stray continuation byte such as 0x85 gives 1.
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut short is held to the bytes present, so classify's substr cannot throw.
    return std::min(n, bytes.size());
}

} // namespace menulet::protocol
