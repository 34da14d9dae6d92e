// The folder icon the build draws must be a real icon family a Mac can show, and the same
// picture a PNG the Linux file managers can show.
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace {

std::uint32_t be(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v * 256 + static_cast<unsigned char>(b.at(at + i));
    return v;
}

// The run-length packing of the older colour elements, unpacked.
std::size_t unpackedLength(const std::string& data) {
    std::size_t i = 0, out = 0;
    while (i < data.size()) {
        const auto n = static_cast<unsigned char>(data[i++]);
        if (n < 0x80) {
            out += n + 1u;
            i += n + 1u;
        } else {
            out += n - 0x80u + 3u;
            i += 1;
        }
    }
    return i == data.size() ? out : 0;
}

} // namespace

TEST(FolderIcon, IsAWholeIconFamilyWithEveryUsualSize) {
    std::ifstream in(FOLDER_ICON, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string icns = s.str();
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(icns.substr(0, 4), "icns");
    EXPECT_EQ(be(icns, 4), icns.size());

    std::map<std::string, std::string> elements;
    std::string order;
    for (std::size_t at = 8; at < icns.size();) {
        ASSERT_LE(at + 8, icns.size());
        const std::uint32_t length = be(icns, at + 4);
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, icns.size());
        elements[icns.substr(at, 4)] = icns.substr(at + 8, length - 8);
        order += icns.substr(at, 4);
        at += length;
    }
    ASSERT_EQ(order.substr(0, 4), "TOC ");

    // PNG elements carry pictures of the size their type names.
    const std::map<std::string, std::uint32_t> pngs = {{"ic11", 32},  {"ic12", 64},  {"ic07", 128},
                                                       {"ic13", 256}, {"ic08", 256}, {"ic14", 512},
                                                       {"ic09", 512}, {"ic10", 1024}};
    for (const auto& [type, side] : pngs) {
        ASSERT_TRUE(elements.count(type)) << type;
        const std::string& png = elements[type];
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << type;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << type;
        EXPECT_EQ(be(png, 16), side) << type;
        EXPECT_EQ(be(png, 20), side) << type;
    }
    // The older elements: packed colour planes and an 8-bit mask of the same size.
    const std::tuple<const char*, const char*, std::size_t, std::size_t> older[] = {
        {"is32", "s8mk", 16, 0}, {"il32", "l8mk", 32, 0}, {"it32", "t8mk", 128, 4}};
    for (const auto& [colour, mask, side, skip] : older) {
        ASSERT_TRUE(elements.count(colour) && elements.count(mask)) << colour;
        EXPECT_EQ(elements[mask].size(), side * side) << mask;
        EXPECT_EQ(unpackedLength(elements[colour].substr(skip)), 3 * side * side) << colour;
    }

    // The table of contents lists every other element with its length, in order.
    const std::string& toc = elements["TOC "];
    std::string listed;
    std::size_t at = 8 + 8 + toc.size();
    for (std::size_t i = 0; i + 8 <= toc.size(); i += 8) {
        listed += toc.substr(i, 4);
        EXPECT_EQ(be(toc, i + 4), be(icns, at + 4));
        at += be(toc, i + 4);
    }
    EXPECT_EQ(listed, order.substr(4));
}

TEST(FolderIcon, PictureForLinuxFileManagersIsThe256PixelPngOfTheFamily) {
    std::ifstream in(FOLDER_PICTURE, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string png = s.str();
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be(png, 16), 256u);
    EXPECT_EQ(be(png, 20), 256u);
    EXPECT_EQ(png[25], 6) << "RGBA, for the folder's see-through corners";

    // The same picture as the family's 256-pixel element.
    std::ifstream icnsIn(FOLDER_ICON, std::ios::binary);
    std::stringstream i;
    i << icnsIn.rdbuf();
    const std::string icns = i.str();
    EXPECT_NE(icns.find(png), std::string::npos);
}
