/*
 * Turns a fork's bytes into a flat list of resources and back. parse() reads the header, data and
 * map through bounds-checked regions; a bad offset throws Malformed, which parse() turns into
 * nullopt. put(), erase() and find() then search that list linearly by type and ID. serialize()
 * computes the layout afresh, so offsets and gaps of the parsed fork are not kept, but its
 * reserved bytes and map attributes are.
 */
#include "platform/icons/ResourceFork.h"

#include "platform/bytes/BigEndian.h"

#include <algorithm>
#include <stdexcept>

namespace platform::icons {
namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kFirstData = 256;
constexpr std::size_t kMapHeaderSize = 28; // header copy, next map, file ref, attributes, 2 offsets
constexpr std::uint16_t kNoName = 0xFFFF;

struct Malformed : std::runtime_error {
    Malformed() : std::runtime_error("malformed resource fork") {}
};

// Bounds-checked reads from one region of the fork.
class Region {
  public:
    Region(std::string_view bytes, std::size_t start, std::size_t length) {
        // The length is compared with what remains after start, because start + length could wrap
        // around and pass. The first test keeps the subtraction from going below zero.
        if (start > bytes.size() || length > bytes.size() - start)
            throw Malformed();
        bytes_ = bytes.substr(start, length);
    }
    std::uint32_t at(std::size_t offset, std::size_t width) const {
        check(offset, width);
        return static_cast<std::uint32_t>(be::read(bytes_, offset, width));
    }
    std::string_view slice(std::size_t offset, std::size_t length) const {
        check(offset, length);
        return bytes_.substr(offset, length);
    }

  private:
    void check(std::size_t offset, std::size_t length) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            throw Malformed();
    }
    std::string_view bytes_;
};

} // namespace

std::optional<ResourceFork> ResourceFork::parse(std::string_view bytes) {
    try {
        const Region header(bytes, 0, kHeaderSize);
        const Region data(bytes, header.at(0, 4), header.at(8, 4));
        const Region map(bytes, header.at(4, 4), header.at(12, 4));
        ResourceFork fork;
        // Data may begin before 256, so only the bytes between the header and the data are taken.
        // Data at 100 gives 84 bytes, and the rest of the 240 stay zero, which keeps reserved_ at
        // the size serialize() relies on.
        const std::size_t reservedEnd = std::min<std::size_t>(header.at(0, 4), kFirstData);
        if (reservedEnd > kHeaderSize)
            fork.reserved_.replace(0, reservedEnd - kHeaderSize,
                                   bytes.substr(kHeaderSize, reservedEnd - kHeaderSize));
        fork.attributes_ = static_cast<std::uint16_t>(map.at(22, 2));
        const std::size_t typeList = map.at(24, 2);
        const std::size_t nameList = map.at(26, 2);
        // The mask makes an empty fork work: no types are stored as 0xFFFF, and 0xFFFF + 1 wraps
        // to 0.
        const std::size_t typeCount = (map.at(typeList, 2) + 1) & 0xFFFF; // stored minus one
        // Reference lists may overlap in a hostile fork; bound the work by the real sizes.
        std::size_t refsLeft = header.at(12, 4) / 12;
        std::size_t dataLeft = header.at(8, 4);
        for (std::size_t t = 0; t < typeCount; ++t) {
            // A type entry is 8 bytes: the type, its resource count minus one, and the offset of
            // its reference list, which counts from the start of the type list and not of the map.
            const std::size_t entry = typeList + 2 + 8 * t;
            const auto type = map.at(entry, 4);
            const std::size_t count = map.at(entry + 4, 2) + 1;
            const std::size_t refList = typeList + map.at(entry + 6, 2);
            for (std::size_t r = 0; r < count; ++r) {
                if (refsLeft-- == 0)
                    throw Malformed();
                const std::size_t ref = refList + 12 * r;
                Resource res;
                res.type = type;
                // IDs are signed: a stored 0xBFB9 becomes -16455.
                res.id = static_cast<std::int16_t>(map.at(ref, 2));
                if (const auto nameOffset = map.at(ref + 2, 2); nameOffset != kNoName) {
                    // A name is one length byte followed by that many characters; slice() throws
                    // if they run past the map.
                    const std::size_t at = nameList + nameOffset;
                    res.name = std::string(map.slice(at + 1, map.at(at, 1)));
                }
                res.attributes = static_cast<std::uint8_t>(map.at(ref + 4, 1));
                const std::size_t dataAt = map.at(ref + 5, 3);
                const std::size_t length = data.at(dataAt, 4);
                // Several references may point at the same data. Charging each copy against the
                // size of the data region keeps the total copied within that size, where a
                // thousand references to one 1 MiB block would otherwise take about 1 GiB.
                if (length > dataLeft)
                    throw Malformed();
                dataLeft -= length;
                res.data = std::string(data.slice(dataAt + 4, length));
                fork.resources_.push_back(std::move(res));
            }
        }
        return fork;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

std::optional<std::string> ResourceFork::serialize() const {
    // Types in the order they first appear, each with its resources in order.
    std::vector<std::uint32_t> types;
    for (const auto& r : resources_)
        if (std::find(types.begin(), types.end(), r.type) == types.end())
            types.push_back(r.type);
    std::vector<const Resource*> ordered;
    for (auto type : types)
        for (const auto& r : resources_)
            if (r.type == type)
                ordered.push_back(&r);

    std::string data, refs, names;
    std::string typeList;
    // With no types, the subtraction wraps and the mask leaves 0xFFFF, which parse() reads back as
    // zero.
    be::append(typeList, static_cast<std::uint32_t>(types.size() - 1) & 0xFFFF, 2);
    const std::size_t refListsStart = 2 + 8 * types.size();
    std::size_t refIndex = 0;
    // Reference lists follow the type entries in the same order as ordered. With two types, the
    // lists start at 2 + 16 = 18; if the first type has three resources, the second list starts at
    // 18 + 36 = 54.
    for (auto type : types) {
        const auto count = std::count_if(ordered.begin(), ordered.end(),
                                         [&](const Resource* r) { return r->type == type; });
        be::append(typeList, type, 4);
        be::append(typeList, static_cast<std::uint32_t>(count - 1), 2);
        be::append(typeList, static_cast<std::uint32_t>(refListsStart + 12 * refIndex), 2);
        refIndex += static_cast<std::size_t>(count);
    }
    for (const Resource* r : ordered) {
        // Only the offset where a resource starts must fit in 24 bits; its own length has a 32-bit
        // field.
        if (data.size() > 0xFFFFFF || r->data.size() > 0xFFFFFFFFu)
            return std::nullopt;
        be::append(refs, static_cast<std::uint16_t>(r->id), 2);
        if (r->name) {
            // Offset 0xFFFF is the mark for "no name", so 0xFFFE is the last offset a name can
            // start at. The length byte limits a name to 255 bytes.
            if (names.size() > 0xFFFE || r->name->size() > 255)
                return std::nullopt;
            be::append(refs, static_cast<std::uint32_t>(names.size()), 2);
            names += static_cast<char>(r->name->size());
            names += *r->name;
        } else {
            be::append(refs, kNoName, 2);
        }
        be::append(refs, r->attributes, 1);
        be::append(refs, static_cast<std::uint32_t>(data.size()), 3);
        be::append(refs, 0, 4); // handle, filled in memory only
        be::append(data, static_cast<std::uint32_t>(r->data.size()), 4);
        data += r->data;
    }

    const std::size_t mapLength = kMapHeaderSize + typeList.size() + refs.size() + names.size();
    const std::size_t nameListOffset = kMapHeaderSize + typeList.size() + refs.size();
    // The reference list offsets cast to 16 bits above are all smaller than nameListOffset, so
    // this one check covers them too.
    if (kFirstData + data.size() + mapLength > 0xFFFFFFFFu || nameListOffset > 0xFFFF)
        return std::nullopt;
    std::string header;
    be::append(header, kFirstData, 4);
    be::append(header, static_cast<std::uint32_t>(kFirstData + data.size()), 4);
    be::append(header, static_cast<std::uint32_t>(data.size()), 4);
    be::append(header, static_cast<std::uint32_t>(mapLength), 4);

    // The 16 header bytes and the 240 reserved ones put the data at exactly kFirstData.
    std::string fork = header + reserved_ + data;
    fork += header;         // the map begins with a copy of the header
    be::append(fork, 0, 4); // next map, in memory only
    be::append(fork, 0, 2); // file reference, in memory only
    be::append(fork, attributes_, 2);
    be::append(fork, kMapHeaderSize, 2);
    be::append(fork, static_cast<std::uint32_t>(nameListOffset), 2);
    fork += typeList + refs + names;
    return fork;
}

// A replaced resource keeps its place in the list, and so its place in the serialized order; a new
// one goes to the end.
void ResourceFork::put(Resource resource) {
    for (auto& r : resources_) {
        if (r.type == resource.type && r.id == resource.id) {
            r = std::move(resource);
            return;
        }
    }
    resources_.push_back(std::move(resource));
}

bool ResourceFork::erase(std::uint32_t type, std::int16_t id) {
    // parse() accepts repeated type and ID pairs. All matches go here, while put() and find() stop
    // at the first.
    return std::erase_if(resources_,
                         [&](const Resource& r) { return r.type == type && r.id == id; }) != 0;
}

const Resource* ResourceFork::find(std::uint32_t type, std::int16_t id) const {
    // The pointer leads into resources_, so a later put() or erase() may invalidate it.
    for (const auto& r : resources_)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

} // namespace platform::icons
