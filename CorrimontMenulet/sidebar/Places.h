#pragma once
// The synced folder as a favourite of the file managers' sidebars (the GTK bookmarks and, where
// the user has one, KDE's places file), with the product's folder icon (sidecars for a Mac
// reading the folder, GIO's metadata and .directory for the Linux file managers). Both return
// nothing: failures end the affected step; only the Linux steps log what stopped them.
//
// Removal undoes the icon for each GTK bookmark of the folder it takes out, as on the Mac;
// KDE's places are edited whatever became of the GTK bookmarks.
//
// addNookdirToPlaces and removeNookdirFromPlaces are the product's own names, kept as they are.

#include <string>

namespace menulet::sidebar {

void addNookdirToPlaces(const std::string& folderPath);
void removeNookdirFromPlaces(const std::string& folderPath);

} // namespace menulet::sidebar
