#include "AddRemFromFinderTbar.h"

#include "LayoutChoice.h"
#include "SystemVersion.h"

#include <algorithm>
#include <cctype>

namespace toolbar {

bool usesLegacyLayout(const std::string& versionText) {
    std::string lower = versionText;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("10.5") != std::string::npos;
}

} // namespace toolbar

bool AddRemFromFinderTbar::addItem(const std::string& folderPath) {
    if (toolbar::usesLegacyLayout(platform::sysinfo::operatingSystemVersion()))
        return addItemOldOS(folderPath);
    return addItemNewOS(folderPath);
}

bool AddRemFromFinderTbar::removeItem(const std::string& folderPath) {
    if (toolbar::usesLegacyLayout(platform::sysinfo::operatingSystemVersion()))
        return removeItemOldOS(folderPath);
    return removeItemNewOS(folderPath);
}
