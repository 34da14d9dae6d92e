#pragma once
// The product's folder icon, drawn at any size: a blue folder with a white pair of circling
// arrows on its front. Pictures are straight (not premultiplied) RGBA, 8 bits a channel,
// rows top to bottom.

#include <cstdint>
#include <vector>

namespace menulet::sidebar::foldericon {

struct Picture {
    int size = 0;
    std::vector<std::uint8_t> rgba; // size * size * 4
};

Picture drawFolderIcon(int size);

} // namespace menulet::sidebar::foldericon
