#pragma once
// The trailer of a binary property list, read in one place for the reader's checks and the
// writer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::plist {

struct BinaryTrailer {
    std::size_t offsetWidth;
    std::size_t refWidth;
    std::uint64_t objects;
    std::uint64_t top;
    std::uint64_t table;
};

// The 32-byte trailer of a binary property list, when its offset table lies inside the bytes.
std::optional<BinaryTrailer> readTrailer(std::string_view bytes);

} // namespace platform::plist
