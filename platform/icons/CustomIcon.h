#pragma once
// Custom icons of folders, stored the way the Mac stores them on volumes without forks:
//  - inside the folder, an empty file "Icon\r" with Finder information (type 'icon',
//    creator 'MACS', invisible) and a resource fork holding the icon family as the 'icns'
//    resource -16455, both in its sidecar "._Icon\r";
//  - the folder's own Finder flags (has-custom-icon set, has-been-inited cleared) in the
//    sidecar "._NAME" beside the folder.
// The Mac's directory-changed notification has no counterpart here.

#include "platform/icons/IconFamily.h"

#include <cstdint>
#include <string>

namespace platform::icons {

constexpr std::int16_t kCustomIconResourceId = -16455;
constexpr char kIconFileName[] = "Icon\r";

// Gives the folder at folderPath the icon family as its custom icon. Does nothing (false)
// when folderPath names no folder. Steps in order, the first failure ending the operation:
// replace any "Icon\r" file, write its Finder information and resource fork, set the
// folder's flags. A folder sidecar that cannot be read as one is left alone (false).
[[nodiscard]] bool setFolderIcon(const IconFamily& family, const std::string& folderPath);

// Undoes a custom icon of the item at itemPath: takes the 'icns' resource -16455 out of
// the item's resource fork (folders have none), clears its has-custom-icon and has-been-inited
// flags, and for a folder removes its "Icon\r" file. A sidecar left holding nothing is
// removed, so setting then removing leaves the folder as it was. Changes nothing (false)
// when the item is missing or its sidecar or fork cannot be read.
[[nodiscard]] bool removeCustomIcon(const std::string& itemPath);

} // namespace platform::icons
