#pragma once

#include "CorrimontMenulet/sidebar/foldericon/FolderArt.h"

#include <string>

// The picture as a PNG file (8-bit RGBA, no interlacing).
std::string encodePng(const Picture& picture);
