/*
 * Sends each call to the older or the newer toolbar layout. Adding and removing apply the same
 * version test, so on a given system both edit the same layout, and the chosen operation's result
 * is returned unchanged.
 */
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"

#include "CorrimontMenulet/toolbar/LayoutChoice.h"
#include "platform/sysinfo/SystemVersion.h"

namespace menulet::toolbar {

bool AddRemFromFinderTbar::addItem(const std::string& folderPath) {
    if (usesLegacyLayout(platform::sysinfo::operatingSystemVersion()))
        return addItemOldOS(folderPath);
    return addItemNewOS(folderPath);
}

bool AddRemFromFinderTbar::removeItem(const std::string& folderPath) {
    if (usesLegacyLayout(platform::sysinfo::operatingSystemVersion()))
        return removeItemOldOS(folderPath);
    return removeItemNewOS(folderPath);
}

} // namespace menulet::toolbar
