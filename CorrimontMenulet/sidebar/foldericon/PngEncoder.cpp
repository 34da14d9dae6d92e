#include "CorrimontMenulet/sidebar/foldericon/PngEncoder.h"

#include "platform/bytes/BigEndian.h"

#include <stdexcept>
#include <zlib.h>

namespace menulet::sidebar::foldericon {

namespace {

void appendChunk(std::string& out, const char* type, const std::string& data) {
    platform::be::append32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    platform::be::append32(
        out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                              static_cast<uInt>(typed.size()))));
}

} // namespace

std::string encodePng(const Picture& picture) {
    const auto side = static_cast<std::uint32_t>(picture.size);
    std::string header;
    platform::be::append32(header, side);
    platform::be::append32(header, side);
    header +=
        std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace

    std::string raw;
    const std::size_t row = std::size_t(side) * 4;
    for (std::size_t y = 0; y < side; ++y) {
        raw += '\0'; // filter type: none
        raw.append(reinterpret_cast<const char*>(picture.rgba.data()) + y * row, row);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress the picture");
    packed.resize(packedSize);

    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

} // namespace menulet::sidebar::foldericon
