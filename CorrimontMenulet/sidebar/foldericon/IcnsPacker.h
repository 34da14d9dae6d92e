#pragma once
// An icon family (.icns): "icns", the total length, then elements of a four-character type,
// their length (header included) and their data, all big-endian.

#include "CorrimontMenulet/sidebar/foldericon/FolderArt.h"

#include <string>
#include <utility>
#include <vector>

namespace menulet::sidebar::foldericon {

using IcnsElement = std::pair<std::string, std::string>; // type, data

// The older element kinds: 24-bit colour with each channel run-length packed, and a
// separate 8-bit mask ("is32"+"s8mk", "il32"+"l8mk", "it32"+"t8mk").
std::string packedColour(const Picture& picture, bool leadingZeros);
std::string alphaMask(const Picture& picture);

// The family with a table of contents ("TOC ") before the elements.
std::string packIconFamily(const std::vector<IcnsElement>& elements);

} // namespace menulet::sidebar::foldericon
