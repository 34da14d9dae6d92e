#pragma once
// A folder's ".hidden" file: names of the folder's entries that file managers do not show,
// one per line (GLib's standard::is-hidden, so the GTK file managers, and KDE's Dolphin and
// file dialogs read it). Only the one name changes; every other line stays byte for byte.

#include "platform/icons/FolderFile.h"

#include <string>

namespace platform::icons {

constexpr char kHiddenListFileName[] = ".hidden";

// Lists name, creating the file when missing.
FolderFileEdit hideInFolder(const std::string& folderPath, const std::string& name);

// Takes every line naming name out; a file left holding nothing but blank lines is deleted.
FolderFileEdit unhideInFolder(const std::string& folderPath, const std::string& name);

} // namespace platform::icons
