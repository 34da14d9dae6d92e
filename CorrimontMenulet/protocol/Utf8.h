#pragma once
// Byte strings from the service as text.

#include <string>
#include <string_view>

namespace menulet::protocol {

bool isAscii(std::string_view bytes);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD; ASCII passes unchanged.
std::string decodeUtf8Lossy(std::string_view bytes);

// Byte length of the code point that starts at bytes[0] (1 for an invalid or lone byte).
std::size_t codePointLength(std::string_view bytes);

} // namespace menulet::protocol
