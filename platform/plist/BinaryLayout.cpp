/*
 * Reads the trailer from the last 32 bytes and gives a layout only when the offset table ends
 * before it.
 */
#include "platform/plist/BinaryLayout.h"

namespace platform::plist {

std::optional<BinaryLayout> BinaryLayout::read(std::string_view bytes) {
    constexpr std::size_t trailerSize = 32;
    if (bytes.size() < 8 + trailerSize)
        return std::nullopt;
    const std::size_t trailer = bytes.size() - trailerSize;
    BinaryTrailer t{static_cast<unsigned char>(bytes[trailer + 6]),
                    static_cast<unsigned char>(bytes[trailer + 7]), be::read(bytes, trailer + 8, 8),
                    be::read(bytes, trailer + 16, 8), be::read(bytes, trailer + 24, 8)};
    // Dividing the room left avoids overflow in multiplying: with trailer 100, table 60 and
    // offsetWidth 2, at most 20 objects pass.
    if (t.offsetWidth == 0 || t.offsetWidth > 8 || t.table > trailer ||
        t.objects > (trailer - t.table) / t.offsetWidth)
        return std::nullopt;
    return BinaryLayout(bytes, t);
}

} // namespace platform::plist
