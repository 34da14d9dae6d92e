#include "platform/plist/BinaryWriter.h"

#include "platform/plist/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::plist {
namespace {

// Why a string cannot be written as it is, or nullopt when it can. libplist measures strings
// up to their first NUL when writing, so one with a NUL inside would come out corrupt.
std::optional<std::string> stringFault(plist_t text) {
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(text, &length);
    const std::string_view view(bytes, length);
    if (view.find('\0') != std::string_view::npos)
        return "a string holds a NUL character";
    if (utf8::firstInvalidByte(view))
        return "a string is not valid UTF-8";
    return std::nullopt;
}

// What an array or a dictionary holds, in order; a dictionary's as key, value, key, value...
std::vector<plist_t> childrenOf(plist_t node) {
    std::vector<plist_t> children;
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        // By iterator: libplist finds an item by index by walking the array from its start
        // when the array was read from a file.
        children.reserve(plist_array_get_size(node));
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (plist_t item = nullptr;;) {
            plist_array_next_item(node, iter, &item);
            if (!item)
                break;
            children.push_back(item);
        }
        std::free(iter);
    } else if (plist_get_node_type(node) == PLIST_DICT) {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            std::free(key);
            children.push_back(plist_dict_item_get_key(value));
            children.push_back(value);
        }
        std::free(iter);
    }
    return children;
}

// Walks the tree without recursion (a deep tree must not exhaust the stack) and gives the
// first reason a string or key cannot be written.
std::optional<std::string> firstBadText(plist_t root) {
    std::vector<plist_t> pending{root};
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        if (plist_get_node_type(node) == PLIST_STRING) {
            if (auto fault = stringFault(node))
                return fault;
        } else if (plist_get_node_type(node) == PLIST_KEY) {
            char* key = nullptr;
            plist_get_key_val(node, &key);
            const bool keyOk = key && !utf8::firstInvalidByte(key);
            std::free(key);
            if (!keyOk)
                return "a dictionary key is not valid UTF-8";
        } else {
            const auto children = childrenOf(node);
            pending.insert(pending.end(), children.begin(), children.end());
        }
    }
    return std::nullopt;
}

// libplist 2.2's writer merges equal values into one object, but whether two equal data
// values are merged depends on where they lie in memory: the same tree could come out as
// different bytes from one run to the next. So the objects are laid out here, in libplist's
// order, each value as libplist encodes it, and equal values of each kind, data included,
// are written once, as other writers store them (a file manager's records share one bookmark).
// The same tree thus always gives the same bytes, those libplist gives when it merges every
// equal data value.

// Bytes needed for a count or an offset, as the format's readers take them.
std::size_t widthFor(std::uint64_t value) {
    return value < (1ull << 8)    ? 1
           : value < (1ull << 16) ? 2
           : value < (1ull << 24) ? 3
           : value < (1ull << 32) ? 4
                                  : 8;
}

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A count too large for the marker's low bits follows it as an integer object.
void appendMarker(std::string& out, unsigned kind, std::uint64_t count) {
    out += static_cast<char>(kind | (count < 15 ? count : 0x0F));
    if (count < 15)
        return;
    std::size_t width = widthFor(count);
    if (width == 3)
        width = 4; // integers come in 1, 2, 4 or 8 bytes
    out += static_cast<char>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
    appendBigEndian(out, count, width);
}

std::uint64_t readBigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

using LeafBytes = std::unordered_map<plist_t, std::string>;

// Each value that holds no others, as libplist encodes it: libplist writes the whole tree once
// (merging what it will), and each such value's bytes are found from the top object down
// through the containers' references, as the tree holds them. nullopt when libplist wrote
// nothing that fits the tree.
std::optional<LeafBytes> leafEncodings(plist_t root) {
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &raw, &length);
    const std::string bin = raw ? std::string(raw, length) : std::string();
    std::free(raw);
    constexpr std::size_t header = 8, trailerSize = 32;
    if (bin.size() < header + trailerSize)
        return std::nullopt;
    const std::size_t trailer = bin.size() - trailerSize;
    const std::size_t offsetWidth = static_cast<unsigned char>(bin[trailer + 6]);
    const std::size_t refWidth = static_cast<unsigned char>(bin[trailer + 7]);
    const std::uint64_t count = readBigEndian(bin, trailer + 8, 8);
    const std::uint64_t top = readBigEndian(bin, trailer + 16, 8);
    const std::uint64_t table = readBigEndian(bin, trailer + 24, 8);
    if (offsetWidth == 0 || offsetWidth > 8 || refWidth == 0 || refWidth > 8 || table < header ||
        table > trailer || count > (trailer - table) / offsetWidth || top >= count)
        return std::nullopt;
    // Objects are written one after the other: each ends where the next begins.
    auto offset = [&](std::uint64_t i) {
        return i < count ? readBigEndian(bin, static_cast<std::size_t>(table + i * offsetWidth),
                                         offsetWidth)
                         : table;
    };

    LeafBytes leaves;
    std::vector<std::pair<plist_t, std::uint64_t>> pending{{root, top}};
    while (!pending.empty()) {
        const auto [node, index] = pending.back();
        pending.pop_back();
        if (index >= count)
            return std::nullopt;
        const std::uint64_t begin = offset(index), end = offset(index + 1);
        if (begin < header || begin >= end || end > table)
            return std::nullopt;
        const plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT) {
            leaves.emplace(node, bin.substr(static_cast<std::size_t>(begin),
                                            static_cast<std::size_t>(end - begin)));
            continue;
        }
        auto at = static_cast<std::size_t>(begin);
        std::uint64_t entries = static_cast<unsigned char>(bin[at++]) & 0x0F;
        if (entries == 0x0F) { // the count follows as an integer object
            const std::size_t width = std::size_t{1} << (bin[at] & 0x03);
            if (at + 1 + width > end)
                return std::nullopt;
            entries = readBigEndian(bin, at + 1, width);
            at += 1 + width;
        }
        const auto children = childrenOf(node);
        const bool dict = type == PLIST_DICT;
        if (entries != children.size() / (dict ? 2 : 1) || at + children.size() * refWidth > end)
            return std::nullopt;
        for (std::size_t k = 0; k < children.size(); ++k) {
            // A dictionary's references are its keys', then its values'.
            const std::size_t slot = dict ? (k % 2) * static_cast<std::size_t>(entries) + k / 2 : k;
            pending.emplace_back(children[k], readBigEndian(bin, at + slot * refWidth, refWidth));
        }
    }
    return leaves;
}

std::optional<std::string> writeBinary(plist_t root) {
    struct Object {
        plist_t node;
        std::string leaf;              // a leaf's encoding; empty for a container
        std::vector<plist_t> children; // a dictionary's: key, value, key, value...
    };
    const auto leaves = leafEncodings(root);
    if (!leaves)
        return std::nullopt;
    std::vector<Object> objects;
    std::unordered_map<plist_t, std::uint64_t> indexOf;
    std::map<std::pair<plist_type, std::string>, std::uint64_t> leafIndex;
    // Depth first, each value before what it holds, without recursion.
    std::vector<plist_t> pending{root};
    while (!pending.empty()) {
        const plist_t node = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY || type == PLIST_DICT) {
            indexOf.emplace(node, objects.size());
            auto children = childrenOf(node);
            pending.insert(pending.end(), children.rbegin(), children.rend());
            objects.push_back({node, {}, std::move(children)});
            continue;
        }
        const auto encoded = leaves->find(node);
        if (encoded == leaves->end())
            return std::nullopt;
        const std::string& leaf = encoded->second;
        const auto [known, fresh] = leafIndex.try_emplace({type, leaf}, objects.size());
        if (!fresh) {
            indexOf.emplace(node, known->second);
            continue;
        }
        indexOf.emplace(node, objects.size());
        objects.push_back({node, leaf, {}});
    }

    const std::size_t refWidth = widthFor(objects.size());
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        if (!object.leaf.empty()) {
            out += object.leaf;
            continue;
        }
        const bool dict = plist_get_node_type(object.node) == PLIST_DICT;
        const std::size_t count = object.children.size() / (dict ? 2 : 1);
        appendMarker(out, dict ? 0xD0 : 0xA0, count);
        for (std::size_t pass = 0; pass < (dict ? 2u : 1u); ++pass)
            for (std::size_t i = pass; i < object.children.size(); i += dict ? 2 : 1)
                appendBigEndian(out, indexOf.at(object.children[i]), refWidth);
    }
    const std::uint64_t table = out.size();
    const std::size_t offsetWidth = widthFor(table);
    for (const auto offset : offsets)
        appendBigEndian(out, offset, offsetWidth);
    out.append(6, '\0');
    out += static_cast<char>(offsetWidth);
    out += static_cast<char>(refWidth);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8); // the top object comes first
    appendBigEndian(out, table, 8);
    return out;
}

} // namespace

Serialized toBinary(Node root) {
    Serialized result;
    if (auto bad = firstBadText(root.raw())) {
        result.error = "cannot write the property list: " + *bad;
        return result;
    }
    auto bytes = writeBinary(root.raw());
    if (!bytes || bytes->size() > UINT32_MAX) { // libplist reads no more than 4 GiB back
        result.error = "cannot write the property list in binary form";
        return result;
    }
    result.bytes = std::move(*bytes);
    return result;
}

} // namespace platform::plist
