#include "AddRemFromFinderTbar.h"

#include "LayoutChoice.h"
#include "SystemVersion.h"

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
