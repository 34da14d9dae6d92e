#pragma once

#include <string>

namespace menulet::sidebar {

// Whether two folder paths name the same folder for the sidebar: equal character by
// character, case-sensitively, with canonically equivalent Unicode spellings (precomposed
// and decomposed accented letters) counting as equal. Paths that are not valid UTF-8 must
// match byte for byte.
bool samePath(const std::string& a, const std::string& b);

} // namespace menulet::sidebar
