#pragma once
// AppleDouble version 2 sidecar files ("._NAME" beside NAME), which hold a file's Finder
// information and resource fork on volumes without forks. New ones are laid out as the Mac
// lays them out: a 4096-byte block (header, Finder information entry at 0x32 that also holds
// the extended-attribute header, resource fork entry at 0xEE2), the resource fork last.

#include "platform/icons/FinderInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::icons {

class AppleDouble {
  public:
    // Where the extended-attribute header keeps the sidecar's own file number (a debugging
    // aid the Mac fills in); make() leaves it 0 for the writer to fill.
    static constexpr std::size_t kFileIdOffset = 88;

    // A new sidecar with info and resourceFork; without a fork, the Mac's empty
    // placeholder fork. nullopt when the fork is too large for the format.
    [[nodiscard]] static std::optional<std::string>
    make(const FinderInfo& info, std::optional<std::string_view> resourceFork);

    // nullopt when bytes are no AppleDouble version 2 file or an entry lies outside it.
    [[nodiscard]] static std::optional<AppleDouble> parse(std::string bytes);

    const std::string& bytes() const { return bytes_; }

    // The Finder information, when there is an entry for it.
    std::optional<FinderInfo> finderInfo() const;
    // Overwrites the Finder information in place; false when there is no entry for it or
    // the entry lies over the header, the entry table or another entry.
    [[nodiscard]] bool setFinderInfo(const FinderInfo& info);

    // The resource fork, when there is one (the empty placeholder counts as none).
    std::optional<std::string_view> resourceFork() const;
    // Replaces the resource fork; false when there is no fork entry or it is not the last
    // thing in the file (only then can it change its length), or another entry reaches into
    // its bytes.
    [[nodiscard]] bool setResourceFork(std::string_view fork);

    // No Finder information, no extended attributes, no resource fork and no other entry:
    // the sidecar can go, as the Mac removes it when its last attribute goes.
    bool holdsNothing() const;

  private:
    struct Entry {
        std::uint32_t id;
        std::uint32_t offset;
        std::uint32_t length;
    };
    const Entry* entry(std::uint32_t id) const;
    bool hasAttributeHeader() const;

    std::string bytes_;
    std::vector<Entry> entries_;
};

} // namespace platform::icons
