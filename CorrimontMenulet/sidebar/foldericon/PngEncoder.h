#pragma once

#include "CorrimontMenulet/sidebar/foldericon/FolderArt.h"

#include <string>

namespace menulet::sidebar::foldericon {

// The picture as a PNG file (8-bit RGBA, no interlacing).
std::string encodePng(const Picture& picture);

} // namespace menulet::sidebar::foldericon
