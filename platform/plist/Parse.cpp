#include "platform/plist/Parse.h"

#include "platform/plist/BinaryLayout.h"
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

// libplist 2.2 reads a string holding U+0000 into a text whose length disagrees with its C
// string: it aborts on an assertion when such a key is read and writes such a string back
// cut short. Such text cannot come from the file manager; the file is refused before libplist
// sees it. Only what lies inside the bytes is checked: anything out of bounds is left for
// libplist to refuse.
bool holdsNulInText(std::string_view bytes) {
    const auto layout = BinaryLayout::read(bytes);
    if (!layout)
        return false;
    // Where zero bytes are, and where two zero bytes start by parity: each string is then one
    // lookup, however many objects share or overlap its bytes. (Positions take 32 bits:
    // larger files are refused before.)
    std::vector<std::uint32_t> zeros;
    std::vector<std::uint32_t> zeroPairs[2];
    for (std::size_t p = 0; p < bytes.size(); ++p) {
        if (bytes[p] != 0)
            continue;
        zeros.push_back(static_cast<std::uint32_t>(p));
        if (p + 1 < bytes.size() && bytes[p + 1] == 0)
            zeroPairs[p % 2].push_back(static_cast<std::uint32_t>(p));
    }
    for (std::uint64_t i = 0; i < layout->objects(); ++i) {
        const BinaryObject o = layout->object(i);
        const bool ascii = o.kind == 0x5;
        if (!ascii && o.kind != 0x6)
            continue;
        const auto& found = ascii ? zeros : zeroPairs[o.body % 2];
        const auto first = std::lower_bound(found.begin(), found.end(), o.body);
        if (first != found.end() && (*first - o.body) / (ascii ? 1 : 2) < o.count)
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
// refer twice to the next expand to 2^40 values, and a few megabytes referring again and again
// to one large data value to terabytes. More than either limit is refused; a file manager's
// preferences hold some thousands of values and some megabytes.
constexpr std::uint64_t maxValues = 2'000'000;
constexpr std::uint64_t maxBytes = std::uint64_t{256} << 20;

// Why a binary property list is refused before libplist reads it, or nullptr: the deepest
// chain of arrays, sets and dictionaries from the top object, following the references as
// libplist does (a chain that comes back to itself counts as too deep), and the number of
// values and the bytes of data and text libplist would make of it. What lies outside the bytes
// is left for libplist to refuse.
const char* binaryShapeRefused(std::string_view bytes) {
    const auto layout = BinaryLayout::read(bytes);
    if (!layout)
        return nullptr;
    const BinaryTrailer& t = layout->trailer();
    if (t.refWidth == 0 || t.refWidth > 8 || t.top >= t.objects)
        return nullptr;
    const std::uint64_t objects = t.objects;
    auto isContainer = [](unsigned kind) { return kind == 0xA || kind == 0xC || kind == 0xD; };
    // What libplist keeps of a value's data or text; nothing for one running past the end of
    // the bytes, which libplist refuses.
    auto leafBytes = [&](const BinaryObject& h) -> std::uint64_t {
        const std::uint64_t left = bytes.size() - h.body;
        switch (h.kind) {
        case 0x4: // data
        case 0x5: // ASCII text
            return h.count <= left ? h.count : 0;
        case 0x6: // UTF-16 text, held as UTF-8 of up to three bytes a unit
            return h.count <= left / 2 ? 3 * h.count : 0;
        default:
            return 0;
        }
    };

    // Depth first without recursion; each container's depth, values and bytes (capped just
    // past the most allowed) are worked out once. A frame reads its references from the bytes
    // as it goes, so that no container's list is copied, however long it claims to be.
    constexpr const char* tooDeep = "nests too deeply or refers back into itself";
    constexpr const char* tooMany = "expands to more than two million values";
    constexpr const char* tooLarge = "expands to more than 256 MiB of data and text";
    constexpr std::uint16_t unseen = 0, open = 0xFFFF; // else the depth plus one
    std::vector<std::uint16_t> depthOf(static_cast<std::size_t>(objects), unseen);
    std::vector<std::uint32_t> valuesOf(static_cast<std::size_t>(objects), 0);
    std::vector<std::uint32_t> bytesOf(static_cast<std::size_t>(objects), 0);
    struct Frame {
        std::uint64_t object;
        std::size_t next;         // where its next reference lies
        std::uint64_t remaining;  // references still to read
        int deepest = -1;         // the deepest of what it holds; -1 while it holds nothing
        std::uint64_t values = 1; // itself and what it holds
        std::uint64_t bytes = 0;
    };
    std::vector<Frame> path;
    auto enter = [&](std::uint64_t object, const BinaryObject& h) {
        depthOf[static_cast<std::size_t>(object)] = open;
        // A dictionary's keys, then its values.
        const std::uint64_t refs =
            h.kind == 0xD && h.count <= UINT64_MAX / 2 ? 2 * h.count : h.count;
        path.push_back({object, h.body, refs});
    };
    // What a child adds to the frame holding it; the reason to refuse, or nullptr.
    auto add = [&](Frame& frame, int depth, std::uint64_t values, std::uint64_t leaf) {
        frame.deepest = std::max(frame.deepest, depth);
        frame.values += values;
        frame.bytes += leaf;
        if (frame.values > maxValues)
            return tooMany;
        return frame.bytes > maxBytes ? tooLarge : nullptr;
    };

    const BinaryObject top = layout->object(t.top);
    if (!isContainer(top.kind))
        return nullptr;
    enter(t.top, top);
    while (!path.empty()) {
        Frame& frame = path.back();
        const auto reference =
            frame.remaining > 0 ? layout->reference(frame.next) : std::optional<std::uint64_t>();
        if (reference) {
            const std::uint64_t child = *reference;
            frame.next += t.refWidth;
            --frame.remaining;
            // libplist refuses a reference to no object, but only after reading what came
            // before it: it counts as a value.
            const BinaryObject h = child < objects ? layout->object(child) : BinaryObject{};
            const char* refused = nullptr;
            if (!isContainer(h.kind)) {
                refused = add(frame, child < objects ? 0 : -1, 1, leafBytes(h));
            } else if (const auto state = depthOf[static_cast<std::size_t>(child)]; state == open) {
                return tooDeep;
            } else if (state == unseen) {
                if (path.size() > maxNesting)
                    return tooDeep;
                enter(child, h);
            } else {
                const auto c = static_cast<std::size_t>(child);
                refused = add(frame, state - 1, valuesOf[c], bytesOf[c]);
            }
            if (refused)
                return refused;
            continue;
        }
        const Frame done = frame;
        path.pop_back();
        const auto object = static_cast<std::size_t>(done.object);
        const int depth = done.deepest + 1;
        if (depth > maxNesting)
            return tooDeep;
        depthOf[object] = static_cast<std::uint16_t>(depth + 1);
        valuesOf[object] = static_cast<std::uint32_t>(done.values);
        bytesOf[object] = static_cast<std::uint32_t>(done.bytes);
        if (!path.empty())
            if (const char* refused = add(path.back(), depth, done.values, done.bytes))
                return refused;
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
