#pragma once
// A resource fork in the Resource Manager's layout: a 16-byte header (offsets and lengths of
// the data and the map), 240 reserved bytes, the resource data (each a 4-byte length and the
// bytes), and the map (a copy of the header, reserved fields, attributes, the type list with
// its reference lists, and the name list).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::icons {

struct Resource {
    std::uint32_t type = 0;
    std::int16_t id = 0;
    std::optional<std::string> name; // none is stored as "no name" (offset -1)
    std::uint8_t attributes = 0;
    std::string data;
};

class ResourceFork {
  public:
    // nullopt when bytes are no well-formed fork (offsets or counts out of bounds).
    [[nodiscard]] static std::optional<ResourceFork> parse(std::string_view bytes);

    // Data starts at 256, the map follows the data; resources keep their order, grouped
    // by type. nullopt when the fork would outgrow the format's 32-bit (data: 24-bit) offsets.
    [[nodiscard]] std::optional<std::string> serialize() const;

    // Adds resource, replacing one of the same type and ID.
    void put(Resource resource);
    // Removes the resource of that type and ID; false when there is none.
    [[nodiscard]] bool erase(std::uint32_t type, std::int16_t id);
    const Resource* find(std::uint32_t type, std::int16_t id) const;

    const std::vector<Resource>& resources() const { return resources_; }

  private:
    std::string reserved_ = std::string(240, '\0'); // system and application data
    std::uint16_t attributes_ = 0;
    std::vector<Resource> resources_;
};

} // namespace platform::icons
