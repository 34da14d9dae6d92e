#include "platform/plist/Parse.h"

#include "platform/plist/OpenStepReader.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace platform::plist {
namespace {

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (auto prefix : prefixes)
        if (text.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

bool looksLikeXml(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const auto first = bytes.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return false;
    return startsWithAny(bytes.substr(first), {"<?xml", "<!DOCTYPE", "<!--", "<plist"});
}

std::uint64_t readBigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The 32-byte trailer of a binary property list, when its offset table lies inside the bytes.
struct BinaryTrailer {
    std::size_t offsetWidth;
    std::size_t refWidth;
    std::uint64_t objects;
    std::uint64_t top;
    std::uint64_t table;
};

std::optional<BinaryTrailer> readTrailer(std::string_view bytes) {
    constexpr std::size_t trailerSize = 32;
    if (bytes.size() < 8 + trailerSize)
        return std::nullopt;
    const std::size_t trailer = bytes.size() - trailerSize;
    BinaryTrailer t{static_cast<unsigned char>(bytes[trailer + 6]),
                    static_cast<unsigned char>(bytes[trailer + 7]),
                    readBigEndian(bytes, trailer + 8, 8), readBigEndian(bytes, trailer + 16, 8),
                    readBigEndian(bytes, trailer + 24, 8)};
    if (t.offsetWidth == 0 || t.offsetWidth > 8 || t.table > trailer ||
        t.objects > (trailer - t.table) / t.offsetWidth)
        return std::nullopt;
    return t;
}

// libplist 2.2 reads a string holding U+0000 into a text whose length disagrees with its C
// string: it aborts on an assertion when such a key is read and writes such a string back
// cut short. Such text cannot come from the file manager; the file is refused before libplist
// sees it. Only what lies inside the bytes is checked: anything out of bounds is left for
// libplist to refuse.
bool holdsNulInText(std::string_view bytes) {
    const auto t = readTrailer(bytes);
    if (!t)
        return false;
    const std::size_t offsetWidth = t->offsetWidth;
    const std::uint64_t objects = t->objects;
    const std::uint64_t table = t->table;
    // Where zero bytes are, and where two zero bytes start by parity: each string is then one
    // lookup, however many objects share or overlap its bytes.
    std::vector<std::size_t> zeros;
    std::vector<std::size_t> zeroPairs[2];
    for (std::size_t p = 0; p < bytes.size(); ++p) {
        if (bytes[p] != 0)
            continue;
        zeros.push_back(p);
        if (p + 1 < bytes.size() && bytes[p + 1] == 0)
            zeroPairs[p % 2].push_back(p);
    }
    for (std::uint64_t i = 0; i < objects; ++i) {
        const std::uint64_t at =
            readBigEndian(bytes, static_cast<std::size_t>(table + i * offsetWidth), offsetWidth);
        if (at >= bytes.size())
            continue;
        std::size_t pos = static_cast<std::size_t>(at);
        const auto marker = static_cast<unsigned char>(bytes[pos++]);
        const bool ascii = (marker & 0xF0) == 0x50;
        if (!ascii && (marker & 0xF0) != 0x60)
            continue;
        std::uint64_t units = marker & 0x0F;
        if (units == 0x0F) {
            if (pos >= bytes.size() || (static_cast<unsigned char>(bytes[pos]) & 0xF0) != 0x10)
                continue;
            const std::size_t width = std::size_t{1} << (bytes[pos] & 0x03);
            if (++pos + width > bytes.size())
                continue;
            units = readBigEndian(bytes, pos, width);
            pos += width;
        }
        const auto& found = ascii ? zeros : zeroPairs[pos % 2];
        const auto first = std::lower_bound(found.begin(), found.end(), pos);
        if (first != found.end() && (*first - pos) / (ascii ? 1 : 2) < units)
            return true;
    }
    return false;
}

// libplist follows nested arrays and dictionaries by recursion: a file nesting them deeply
// enough exhausts the stack. Deeper than this is refused, as by the OpenStep reader.
constexpr int maxNesting = 512;

// Container nesting in XML, told from the tags alone; at worst an overestimate (tags inside
// comments count too), never less than what libplist will follow.
bool xmlNestsTooDeep(std::string_view xml) {
    int depth = 0;
    for (auto at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        std::string_view tag = xml.substr(at + 1);
        const bool closing = !tag.empty() && tag[0] == '/';
        if (closing)
            tag.remove_prefix(1);
        const std::size_t name = tag.starts_with("array") ? 5 : tag.starts_with("dict") ? 4 : 0;
        if (name == 0 || (tag.size() > name &&
                          std::string_view(">/ \t\r\n").find(tag[name]) == std::string_view::npos))
            continue;
        if (closing) {
            depth = std::max(depth - 1, 0);
            continue;
        }
        const auto end = xml.find('>', at);
        if (end != std::string_view::npos && xml[end - 1] == '/')
            continue; // an empty container
        if (++depth > maxNesting)
            return true;
    }
    return false;
}

// libplist copies an object for every reference to it: a few hundred bytes of containers that
// refer twice to the next expand to 2^40 values. More than this is refused; a file manager's
// preferences hold some thousands.
constexpr std::uint64_t maxValues = 2'000'000;

// Why a binary property list is refused before libplist reads it, or nullptr: the deepest
// chain of arrays, sets and dictionaries from the top object, following the references as
// libplist does (a chain that comes back to itself counts as too deep), and the number of
// values libplist would make of it. What lies outside the bytes is left for libplist to refuse.
const char* binaryShapeRefused(std::string_view bytes) {
    const auto t = readTrailer(bytes);
    if (!t || t->refWidth == 0 || t->refWidth > 8 || t->top >= t->objects)
        return nullptr;
    const std::size_t offsetWidth = t->offsetWidth;
    const std::size_t refWidth = t->refWidth;
    const std::uint64_t objects = t->objects;
    const std::uint64_t top = t->top;
    const std::uint64_t table = t->table;

    // The objects a container refers to; none for anything else.
    auto children = [&](std::uint64_t object) {
        std::vector<std::uint64_t> refs;
        const std::uint64_t at = readBigEndian(
            bytes, static_cast<std::size_t>(table + object * offsetWidth), offsetWidth);
        if (at >= bytes.size())
            return refs;
        std::size_t pos = static_cast<std::size_t>(at);
        const auto marker = static_cast<unsigned char>(bytes[pos++]);
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return refs;
        std::uint64_t count = marker & 0x0F;
        if (count == 0x0F) {
            if (pos >= bytes.size() || (static_cast<unsigned char>(bytes[pos]) & 0xF0) != 0x10)
                return refs;
            const std::size_t width = std::size_t{1} << (bytes[pos] & 0x03);
            if (++pos + width > bytes.size())
                return refs;
            count = readBigEndian(bytes, pos, width);
            pos += width;
        }
        if (kind == 0xD)
            count *= 2; // keys, then values
        for (std::uint64_t i = 0; i < count && pos + refWidth <= bytes.size(); ++i, pos += refWidth)
            if (const auto ref = readBigEndian(bytes, pos, refWidth); ref < objects)
                refs.push_back(ref);
        return refs;
    };

    // Depth-first without recursion; each object's depth and expanded size (capped just past
    // the most allowed) are worked out once.
    constexpr const char* tooDeep = "nests too deeply or refers back into itself";
    enum : std::uint8_t { unseen, open, done };
    std::vector<std::uint8_t> state(static_cast<std::size_t>(objects), unseen);
    std::vector<int> depth(static_cast<std::size_t>(objects), 0);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(objects), 0);
    struct Frame {
        std::uint64_t object;
        std::vector<std::uint64_t> refs;
        std::size_t next = 0;
    };
    std::vector<Frame> path;
    path.push_back({top, children(top)});
    state[top] = open;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.refs.size()) {
            const auto child = frame.refs[frame.next++];
            if (state[child] == open)
                return tooDeep;
            if (state[child] == unseen) {
                state[child] = open;
                path.push_back({child, children(child)});
            }
            continue;
        }
        int deepest = 0;
        std::uint64_t expanded = 1;
        for (const auto child : frame.refs) {
            deepest = std::max(deepest, depth[child]);
            expanded = std::min(expanded + values[child], maxValues + 1);
        }
        const auto object = static_cast<std::size_t>(frame.object);
        depth[object] = frame.refs.empty() ? 0 : deepest + 1;
        values[object] = static_cast<std::uint32_t>(expanded);
        state[object] = done;
        if (depth[object] > maxNesting)
            return tooDeep;
        if (expanded > maxValues)
            return "expands to more than two million values";
        path.pop_back();
    }
    return nullptr;
}

} // namespace

ParseResult parse(std::string_view bytes) {
    ParseResult result;
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        result.error = "empty file, not a property list";
        return result;
    }
    const bool binary = bytes.substr(0, 6) == "bplist";
    if (!binary && !looksLikeXml(bytes))
        return parseOpenStep(bytes);

    result.format = binary ? Format::Binary : Format::Xml;
    // libplist counts lengths in 32 bits.
    if (bytes.size() > UINT32_MAX) {
        result.error = "file too large for a property list";
        return result;
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (binary) {
        if (bytes.substr(0, 8) != "bplist00") {
            result.error = "binary property list of an unknown version (" +
                           std::string(bytes.substr(0, 8)) + ")";
            return result;
        }
        if (holdsNulInText(bytes)) {
            result.error = "binary property list holds a text with a NUL character";
            return result;
        }
        if (const char* refused = binaryShapeRefused(bytes)) {
            result.error = std::string("binary property list ") + refused;
            return result;
        }
        plist_from_bin(bytes.data(), length, &root);
        if (!root)
            result.error = "binary property list is damaged or truncated";
    } else {
        // NUL is no XML character; libplist would take it into a string and lose what
        // follows it when the string is written again.
        if (bytes.find('\0') != std::string_view::npos) {
            result.error = "XML property list holds a NUL byte";
            return result;
        }
        if (xmlNestsTooDeep(bytes)) {
            result.error = "XML property list nests too deeply";
            return result;
        }
        plist_from_xml(bytes.data(), length, &root);
        if (!root)
            result.error = "XML property list is not well-formed or not a property list";
    }
    result.tree = Tree::adopt(root);
    return result;
}

} // namespace platform::plist
