// Build step: draws the product's folder icon at every size a Mac asks for and writes the
// icon family to the path given, and, when a second path is given, the 256-pixel picture as
// a PNG there for the Linux file managers (which take a custom folder icon as a picture).
#include "CorrimontMenulet/sidebar/foldericon/FolderArt.h"
#include "CorrimontMenulet/sidebar/foldericon/IcnsPacker.h"
#include "CorrimontMenulet/sidebar/foldericon/PngEncoder.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool writeFile(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        std::fprintf(stderr, "make_folder_icon: cannot write %s\n", path);
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    using namespace menulet::sidebar::foldericon;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_folder_icon OUTPUT.icns [OUTPUT.png]\n");
        return 2;
    }
    std::vector<IcnsElement> elements;
    const auto p16 = drawFolderIcon(16), p32 = drawFolderIcon(32), p128 = drawFolderIcon(128);
    elements.emplace_back("is32", packedColour(p16, false));
    elements.emplace_back("s8mk", alphaMask(p16));
    elements.emplace_back("il32", packedColour(p32, false));
    elements.emplace_back("l8mk", alphaMask(p32));
    elements.emplace_back("it32", packedColour(p128, true));
    elements.emplace_back("t8mk", alphaMask(p128));
    // PNG elements: the size in points, and "@2x" ones at twice the pixels.
    const std::pair<const char*, int> pngs[] = {{"ic11", 32},  {"ic12", 64},  {"ic07", 128},
                                                {"ic13", 256}, {"ic08", 256}, {"ic14", 512},
                                                {"ic09", 512}, {"ic10", 1024}};
    for (const auto& [type, size] : pngs)
        elements.emplace_back(type, encodePng(size == 128 ? p128 : drawFolderIcon(size)));

    if (!writeFile(argv[1], packIconFamily(elements)))
        return 1;
    if (argc == 3 && !writeFile(argv[2], encodePng(drawFolderIcon(256))))
        return 1;
    return 0;
}
