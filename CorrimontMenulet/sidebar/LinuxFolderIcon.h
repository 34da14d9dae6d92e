#pragma once
// The product's folder icon where the Linux file managers look for one: GIO's metadata store
// (GNOME Files, Nemo, Caja) and the folder's .directory file (Dolphin). What cannot be done
// is logged in one line each and changes nothing else.

#include <string>

namespace menulet::sidebar {

// picturePath: the product icon as a PNG. Does nothing for a path that names no folder.
void setLinuxFolderIcon(const std::string& folderPath, const std::string& picturePath);

// Unsets the GIO attribute and takes the key out of .directory (the file too, when the key
// was all it held).
void clearLinuxFolderIcon(const std::string& folderPath);

// Lists the Mac's "Icon\r" file, while the folder holds one, in the folder's .hidden, so the
// Linux file managers do not show it as a file named "Icon" (the Mac hides it by its Finder
// flags). Unlisting, once the file is gone, takes out the line (and .hidden, when the line was
// all it held).
void hideMacIconFile(const std::string& folderPath);
void unhideMacIconFile(const std::string& folderPath);

} // namespace menulet::sidebar
