/*
 * Picks the layout by searching the lowercased version text: "Version 10.5.8" gives true, "Version
 * 10.6" and an empty text give false.
 */
#include "CorrimontMenulet/toolbar/LayoutChoice.h"

#include <algorithm>
#include <cctype>

namespace menulet::toolbar {

bool usesLegacyLayout(const std::string& versionText) {
    std::string lower = versionText;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("10.5") != std::string::npos;
}

} // namespace menulet::toolbar
