#pragma once
// Big-endian fields of the Mac's on-disk formats, read from and written into byte strings.
// Readers expect the caller to have checked the bounds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::icons::be {

inline std::uint32_t read(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
inline std::uint16_t read16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(read(bytes, at, 2));
}
inline std::uint32_t read32(std::string_view bytes, std::size_t at) {
    return read(bytes, at, 4);
}

inline void put(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
}
inline void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    put(bytes, at, value, 2);
}
inline void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    put(bytes, at, value, 4);
}

inline void append(std::string& bytes, std::uint32_t value, std::size_t width) {
    bytes.append(width, '\0');
    put(bytes, bytes.size() - width, value, width);
}

// 'icns' and friends: four characters as one big-endian number.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) |
           (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

} // namespace platform::icons::be
