#include "platform/icons/IconFamily.h"

#include "platform/bytes/BigEndian.h"
#include "platform/files/Files.h"

namespace platform::icons {

std::optional<IconFamily> IconFamily::load(const std::string& path) {
    // A family larger than a resource may hold could never be stored as the folder's icon.
    auto file = platform::files::readWhole(path, 0xFFFFFF);
    if (file.outcome != platform::files::WholeFile::Read)
        return std::nullopt;
    return fromBytes(std::move(file.bytes));
}

std::optional<IconFamily> IconFamily::fromBytes(std::string bytes) {
    if (bytes.size() < 8 || be::read32(bytes, 0) != be::fourCC("icns") ||
        be::read32(bytes, 4) != bytes.size())
        return std::nullopt;
    return IconFamily(std::move(bytes));
}

} // namespace platform::icons
