/*
 * Keeps the record as raw big-endian bytes, its only state; the accessors convert at fixed
 * offsets, so a field that setFlags() does not touch passes through unchanged.
 */
#include "platform/icons/FinderInfo.h"

#include "platform/bytes/BigEndian.h"

#include <algorithm>

namespace platform::icons {

FinderInfo FinderInfo::fromBytes(std::string_view raw) {
    FinderInfo info;
    std::copy_n(raw.begin(), kSize, info.bytes_.begin());
    return info;
}

FinderInfo FinderInfo::forFile(std::uint32_t type, std::uint32_t creator, std::uint16_t flags) {
    std::string raw(kSize, '\0');
    // For example, flags 0x0400 end up as byte 04 at offset 8 and 00 at offset 9, whatever the
    // host's byte order.
    be::put32(raw, 0, type);
    be::put32(raw, 4, creator);
    be::put16(raw, 8, flags);
    return fromBytes(raw); // icon position (0, 0) and no extended information
}

std::uint16_t FinderInfo::flags() const {
    return be::read16(bytes(), 8);
}

void FinderInfo::setFlags(std::uint16_t flags) {
    be::put16(bytes_, 8, flags);
}

std::uint32_t FinderInfo::fileType() const {
    return be::read32(bytes(), 0);
}
std::uint32_t FinderInfo::fileCreator() const {
    return be::read32(bytes(), 4);
}

bool FinderInfo::isEmpty() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](char c) { return c == 0; });
}

} // namespace platform::icons
