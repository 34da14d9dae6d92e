#pragma once
// The old text form of property lists: { key = value; }, ( a, b ), <0fbd>, quoted and
// unquoted strings, // and /* */ comments; also the "strings file" form, a dictionary's
// entries without the braces. Every leaf is a string or data, as the form knows no other.

#include "platform/plist/Parse.h"

#include <string_view>

namespace platform::plist {

// The text must be UTF-8 (a leading byte-order mark is skipped).
ParseResult parseOpenStep(std::string_view text);

} // namespace platform::plist
