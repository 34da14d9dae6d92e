#pragma once
// The 32 bytes of Finder information of a file or folder. For a file: type, creator, Finder
// flags, icon position, then the extended information; for a folder: window bounds, Finder
// flags, icon position, then the extended information. The flags sit at offset 8 in both.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::icons {

namespace finder_flags {
constexpr std::uint16_t kHasBeenInited = 0x0100;
constexpr std::uint16_t kHasCustomIcon = 0x0400;
constexpr std::uint16_t kIsInvisible = 0x4000;
} // namespace finder_flags

class FinderInfo {
  public:
    static constexpr std::size_t kSize = 32;

    FinderInfo() { bytes_.fill(0); }
    // From the first 32 bytes of raw (which must hold that many).
    static FinderInfo fromBytes(std::string_view raw);
    static FinderInfo forFile(std::uint32_t type, std::uint32_t creator, std::uint16_t flags);

    std::uint16_t flags() const;
    void setFlags(std::uint16_t flags);
    std::uint32_t fileType() const;
    std::uint32_t fileCreator() const;
    bool isEmpty() const;

    std::string bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

  private:
    std::array<char, kSize> bytes_;
};

} // namespace platform::icons
