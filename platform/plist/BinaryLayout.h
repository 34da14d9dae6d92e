#pragma once
// The layout of a binary property list, format version 1.0 ("bplist00"), read in one place
// for the reader's checks and the writer: the trailer, the offset table, each object's kind,
// count and references; and each object's head and integers written as they are read here.

#include "platform/bytes/BigEndian.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::plist {

struct BinaryTrailer {
    std::size_t offsetWidth;
    std::size_t refWidth;
    std::uint64_t objects;
    std::uint64_t top;
    std::uint64_t table;
};

// An object's kind (its marker's high half), its count (the low half, or the integer after
// it when the low half is 15) and where what follows its count begins.
struct BinaryObject {
    unsigned kind = 0; // 0 also for an object outside the bytes or a count cut off
    std::uint64_t count = 0;
    std::size_t body = 0;
};

// The objects of a binary property list. Only the 32-byte trailer and the offset table are
// checked to lie inside the bytes: an object or a reference may point anywhere.
class BinaryLayout {
  public:
    // Nullopt when the bytes hold no such trailer and table.
    static std::optional<BinaryLayout> read(std::string_view bytes);

    const BinaryTrailer& trailer() const { return trailer_; }
    std::uint64_t objects() const { return trailer_.objects; }

    // Object index (below objects()).
    BinaryObject object(std::uint64_t index) const {
        BinaryObject o;
        const std::uint64_t at = be::read(
            bytes_, static_cast<std::size_t>(trailer_.table + index * trailer_.offsetWidth),
            trailer_.offsetWidth);
        if (at >= bytes_.size())
            return o;
        std::size_t pos = static_cast<std::size_t>(at);
        const auto marker = static_cast<unsigned char>(bytes_[pos++]);
        o.kind = marker >> 4;
        o.count = marker & 0x0F;
        const bool counted = o.kind >= 0x4 && o.kind != 0x8; // not a number, date or UID
        if (counted && o.count == 0x0F) {
            if (pos >= bytes_.size() || (static_cast<unsigned char>(bytes_[pos]) & 0xF0) != 0x10)
                return BinaryObject{};
            const std::size_t width = std::size_t{1} << (bytes_[pos] & 0x03);
            if (++pos + width > bytes_.size())
                return BinaryObject{};
            o.count = be::read(bytes_, pos, width);
            pos += width;
        }
        o.body = pos;
        return o;
    }

    // The reference at, when one of the trailer's width lies there inside the bytes.
    std::optional<std::uint64_t> reference(std::size_t at) const {
        if (at + trailer_.refWidth > bytes_.size())
            return std::nullopt;
        return be::read(bytes_, at, trailer_.refWidth);
    }

  private:
    BinaryLayout(std::string_view bytes, const BinaryTrailer& trailer)
        : bytes_(bytes), trailer_(trailer) {}

    std::string_view bytes_;
    BinaryTrailer trailer_;
};

// Bytes needed for a count, a reference or an offset, as the format's readers take them.
inline std::size_t widthFor(std::uint64_t value) {
    return value < (1ull << 8)    ? 1
           : value < (1ull << 16) ? 2
           : value < (1ull << 24) ? 3
           : value < (1ull << 32) ? 4
                                  : 8;
}

// An integer object in the fewest of 1, 2, 4 or 8 bytes (read back as signed when 8).
inline void appendInteger(std::string& out, std::uint64_t value) {
    std::size_t width = widthFor(value);
    if (width == 3)
        width = 4;
    out += static_cast<char>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
    be::append(out, value, width);
}

// An object's marker of kind (its high half) and its count: a count too large for the
// marker's low half follows it as an integer object.
inline void appendObjectHead(std::string& out, unsigned kind, std::uint64_t count) {
    out += static_cast<char>(kind | (count < 15 ? count : 0x0F));
    if (count >= 15)
        appendInteger(out, count);
}

inline std::size_t objectHeadSize(std::uint64_t count) {
    if (count < 15)
        return 1;
    const std::size_t width = widthFor(count);
    return 2 + (width == 3 ? 4 : width);
}

} // namespace platform::plist
