#pragma once
// A folder's icon as KDE's file manager (Dolphin) reads it: "Icon=" in the [Desktop Entry]
// group of the folder's ".directory" file. Only that key (and a group or file the key alone
// needed) changes; every other line of the file stays byte for byte.

#include "platform/icons/FolderFile.h"

#include <string>

namespace platform::icons {

constexpr char kDirectoryFileName[] = ".directory";

using DirectoryIconEdit = FolderFileEdit;

// Sets Icon= to the picture's path, creating the group, or the file, when missing.
DirectoryIconEdit setDirectoryIcon(const std::string& folderPath, const std::string& picturePath);

// Takes Icon= out of [Desktop Entry]; a group left empty goes, and a file left holding nothing
// but blank lines (as one the setting created) is deleted.
DirectoryIconEdit removeDirectoryIcon(const std::string& folderPath);

} // namespace platform::icons
