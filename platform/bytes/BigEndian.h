#pragma once
// Big-endian numbers of any width from 1 to 8 bytes, read from and written into byte strings:
// the Mac's on-disk formats and the binary property list store theirs so. Readers and put
// expect the caller to have checked the bounds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::be {

constexpr std::uint64_t read(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
constexpr std::uint16_t read16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(read(bytes, at, 2));
}
constexpr std::uint32_t read32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read(bytes, at, 4));
}

// The low width bytes of value; higher bytes are dropped.
inline void put(std::span<char> bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
}
inline void put16(std::span<char> bytes, std::size_t at, std::uint16_t value) {
    put(bytes, at, value, 2);
}
inline void put32(std::span<char> bytes, std::size_t at, std::uint32_t value) {
    put(bytes, at, value, 4);
}

inline void append(std::string& bytes, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void append32(std::string& bytes, std::uint32_t value) {
    append(bytes, value, 4);
}

// 'icns' and friends: four characters as one big-endian number.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return static_cast<std::uint32_t>(read(std::string_view(code, 4), 0, 4));
}

} // namespace platform::be
