#pragma once
// An independent reader of AppleDouble version 2 files (RFC 1740) and of resource forks
// (the Resource Manager's "format of a resource fork"), for checking what the custom-icon
// writer leaves on disk. It shares nothing with the writer on purpose.

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sidecar_reader {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::uint32_t u(const std::string& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v * 256 + static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

struct Entry {
    std::uint32_t id, offset, length;
};

struct AppleDoubleFile {
    std::string bytes;
    std::string filler; // the 16 bytes after the version
    std::vector<Entry> entries;

    const Entry* find(std::uint32_t id) const {
        for (const auto& e : entries)
            if (e.id == id)
                return &e;
        return nullptr;
    }
    std::string data(std::uint32_t id) const {
        const Entry* e = find(id);
        return e ? bytes.substr(e->offset, e->length) : std::string();
    }
    // Finder information: entry 9, its first 32 bytes.
    std::string finderInfo() const { return data(9).substr(0, 32); }
    std::uint16_t finderFlags() const { return static_cast<std::uint16_t>(u(finderInfo(), 8, 2)); }
    std::string resourceFork() const { return data(2); }
};

// nullopt unless magic 0x00051607, version 0x00020000 and every entry inside the file.
inline std::optional<AppleDoubleFile> readAppleDouble(const std::string& bytes) {
    if (bytes.size() < 26 || u(bytes, 0, 4) != 0x00051607 || u(bytes, 4, 4) != 0x00020000)
        return std::nullopt;
    AppleDoubleFile f;
    f.bytes = bytes;
    f.filler = bytes.substr(8, 16);
    const std::uint32_t n = u(bytes, 24, 2);
    if (26 + 12 * n > bytes.size())
        return std::nullopt;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Entry e{u(bytes, 26 + 12 * i, 4), u(bytes, 30 + 12 * i, 4), u(bytes, 34 + 12 * i, 4)};
        if (std::size_t(e.offset) + e.length > bytes.size())
            return std::nullopt;
        f.entries.push_back(e);
    }
    return f;
}

struct Resource {
    std::string type;
    int id;
    std::optional<std::string> name;
    int attributes;
    std::string data;
};

struct Fork {
    std::uint32_t dataOffset, mapOffset, dataLength, mapLength;
    std::string header;    // the 16 header bytes
    std::string mapHeader; // the map's first 16 bytes (reserved for a copy of the header)
    int mapAttributes;
    std::vector<Resource> resources;
};

// Header: data offset, map offset, data length, map length. Map: 16 reserved (header copy),
// 4 next-map handle, 2 file reference, 2 attributes, 2 type-list offset, 2 name-list offset;
// the type list starts with the type count minus one, then per type: type, count minus one,
// offset of its reference list from the type list; references: ID, name offset (-1: none),
// attributes, 3-byte data offset, 4 reserved. Names are Pascal strings, data 4-byte length.
inline std::optional<Fork> readResourceFork(const std::string& b) {
    try {
        Fork f;
        f.dataOffset = u(b, 0, 4);
        f.mapOffset = u(b, 4, 4);
        f.dataLength = u(b, 8, 4);
        f.mapLength = u(b, 12, 4);
        if (std::size_t(f.mapOffset) + f.mapLength > b.size() ||
            std::size_t(f.dataOffset) + f.dataLength > b.size())
            return std::nullopt;
        f.header = b.substr(0, 16);
        const std::size_t map = f.mapOffset;
        f.mapHeader = b.substr(map, 16);
        f.mapAttributes = static_cast<int>(u(b, map + 22, 2));
        const std::size_t types = map + u(b, map + 24, 2);
        const std::size_t names = map + u(b, map + 26, 2);
        const int typeCount = static_cast<std::int16_t>(u(b, types, 2)) + 1;
        for (int t = 0; t < typeCount; ++t) {
            const std::size_t entry = types + 2 + 8 * static_cast<std::size_t>(t);
            const std::string type = b.substr(entry, 4);
            const std::uint32_t count = u(b, entry + 4, 2) + 1;
            const std::size_t refs = types + u(b, entry + 6, 2);
            for (std::uint32_t r = 0; r < count; ++r) {
                const std::size_t ref = refs + 12 * r;
                Resource res{type,
                             static_cast<std::int16_t>(u(b, ref, 2)),
                             std::nullopt,
                             static_cast<int>(u(b, ref + 4, 1)),
                             {}};
                if (const auto nameAt = u(b, ref + 2, 2); nameAt != 0xFFFF)
                    res.name = b.substr(names + nameAt + 1, u(b, names + nameAt, 1));
                const std::size_t at = f.dataOffset + u(b, ref + 5, 3);
                res.data = b.substr(at + 4, u(b, at, 4));
                f.resources.push_back(res);
            }
        }
        return f;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

} // namespace sidecar_reader
