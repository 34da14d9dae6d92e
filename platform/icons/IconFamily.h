#pragma once
// An icon family: the whole content of an .icns file.

#include <optional>
#include <string>

namespace platform::icons {

class IconFamily {
  public:
    // The family in the file at path; nullopt when it is missing, unreadable or no icon
    // family (it must start with "icns" and a big-endian length equal to its size).
    [[nodiscard]] static std::optional<IconFamily> load(const std::string& path);
    [[nodiscard]] static std::optional<IconFamily> fromBytes(std::string bytes);

    const std::string& bytes() const { return bytes_; }

  private:
    explicit IconFamily(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

} // namespace platform::icons
