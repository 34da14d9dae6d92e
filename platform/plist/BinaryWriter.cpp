#include "platform/plist/BinaryWriter.h"

#include "platform/plist/BinaryLayout.h"
#include "platform/plist/LibplistCompat.h"
#include "platform/plist/Utf8.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::plist {
namespace {

// The objects are laid out here, in the order libplist gives them (each value before what it
// holds, depth first), and each value is encoded here as libplist encodes it, so that the same
// tree always gives the same bytes. Equal values of each kind, data included, are written once,
// as other writers store them (a file manager's records share one bookmark): libplist 2.2's own
// writer merges equal data values only by chance (by where they lie in memory), and its table of
// written values has a fixed number of buckets, so its time grows with the square of the values.
// Every step here is one pass over the values, each looked up in a hash table.

// Why a string cannot be written as it is, or nullopt when it can. libplist measures strings
// up to their first NUL when writing, so one with a NUL inside would come out corrupt.
std::optional<std::string> stringFault(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return "a string holds a NUL character";
    if (utf8::firstInvalidByte(text))
        return "a string is not valid UTF-8";
    return std::nullopt;
}

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Well-formed UTF-8 (checked before) as UTF-16 code units.
std::size_t utf16Units(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // four-byte forms take a surrogate pair
    }
    return units;
}

void appendUtf16(std::string& out, std::string_view text) {
    const auto unit = [&](std::uint32_t u) { be::append(out, u, 2); };
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::uint32_t code;
        std::size_t length;
        if (b0 < 0x80) {
            code = b0, length = 1;
        } else if (b0 < 0xE0) {
            code = b0 & 0x1F, length = 2;
        } else if (b0 < 0xF0) {
            code = b0 & 0x0F, length = 3;
        } else {
            code = b0 & 0x07, length = 4;
        }
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
}

// libplist keeps an integer read as 16 bytes (an unsigned value beyond the signed range, as
// the Mac writes it) in 16 bytes and writes it so again; it tells no one but its comparison,
// which finds an integer unequal to one of the same value kept in 8 bytes.
bool heldInSixteenBytes(plist_t node, std::uint64_t value) {
    const plist_t probe = newSignedInteger(static_cast<std::int64_t>(value));
    const bool eight = plist_compare_node_value(node, probe);
    plist_free(probe);
    return !eight;
}

// A value this writer does not encode itself (a date, whose exact time libplist gives to no
// one, a UID, anything newer), as libplist's writer encodes it alone; nullopt when it does not.
std::optional<std::string> encodedByLibplist(plist_t node) {
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &raw, &length);
    const std::unique_ptr<char, decltype(&std::free)> owned(raw, &std::free);
    if (!raw)
        return std::nullopt;
    constexpr std::size_t header = 8;
    const std::string_view bin(raw, length);
    const auto layout = BinaryLayout::read(bin);
    if (!layout || layout->objects() != 1 || layout->trailer().table <= header)
        return std::nullopt;
    const std::uint64_t table = layout->trailer().table;
    return std::string(bin.substr(header, static_cast<std::size_t>(table - header)));
}

// What an object is; for a text, whose its bytes are: a string's stay in the tree, a key's are
// copied (libplist hands keys out only as copies).
enum class Kind : std::uint8_t { Array, Dictionary, String, Key, Data, Encoded };

struct Object {
    // Strings and data: the address of their bytes in the tree; keys and encoded values: where
    // their bytes start among the writer's own; containers: where their references start.
    std::uint64_t where;
    std::uint32_t length; // bytes, or a container's references (a dictionary's keys, then values)
    Kind kind;
};

class Layout {
  public:
    // Lays out the tree below root, or gives the first reason a string or a key cannot be
    // written; nullopt and no objects when a value cannot be encoded or the whole is too large.
    std::optional<std::string> build(plist_t root);
    bool empty() const { return objects_.empty(); }
    std::string write() const;

  private:
    using Text = std::unique_ptr<char, decltype(&std::free)>;
    static constexpr std::uint64_t noSlot = UINT64_MAX;
    struct Pending {
        plist_t value; // nullptr for a key
        Text key;
        std::uint64_t slot; // where its object's index goes among the references
    };

    void place(std::uint64_t slot, std::uint64_t index) {
        if (slot != noSlot)
            refs_[static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(index);
    }
    std::string_view bytesOf(const Object& object) const {
        if (object.kind == Kind::Key || object.kind == Kind::Encoded)
            return std::string_view(owned_).substr(static_cast<std::size_t>(object.where),
                                                   object.length);
        return {reinterpret_cast<const char*>(object.where), object.length};
    }
    static std::size_t hashOf(Kind kind, std::string_view bytes) {
        return std::hash<std::string_view>{}(bytes) ^
               (static_cast<std::size_t>(kind) * 0x9E3779B97F4A7C15ull);
    }
    // The index of the leaf of this kind and these bytes, laid out at its first sight (its
    // bytes then copied among the writer's own for a key or an encoded value).
    std::uint64_t leaf(Kind kind, std::string_view bytes);
    void grow();
    std::optional<std::string> text(Kind kind, std::string_view text, std::uint64_t slot);
    bool number(plist_t node, std::uint64_t slot);
    bool children(plist_t node, std::vector<Pending>& pending);
    std::size_t objectSize(const Object& object, std::size_t refWidth) const;

    std::deque<Object> objects_;
    std::deque<std::uint32_t> refs_;
    std::string owned_;
    // Open addressing over the leaves laid out: each slot 0 or a leaf's index plus one.
    std::vector<std::uint32_t> table_ = std::vector<std::uint32_t>(1024, 0);
    std::size_t leaves_ = 0;
};

void Layout::grow() {
    std::vector<std::uint32_t> larger(table_.size() * 2, 0);
    for (const auto entry : table_) {
        if (!entry)
            continue;
        const Object& object = objects_[entry - 1];
        std::size_t at = hashOf(object.kind, bytesOf(object)) & (larger.size() - 1);
        while (larger[at])
            at = (at + 1) & (larger.size() - 1);
        larger[at] = entry;
    }
    table_ = std::move(larger);
}

std::uint64_t Layout::leaf(Kind kind, std::string_view bytes) {
    std::size_t at = hashOf(kind, bytes) & (table_.size() - 1);
    for (; table_[at]; at = (at + 1) & (table_.size() - 1)) {
        const Object& known = objects_[table_[at] - 1];
        if (known.kind == kind && bytesOf(known) == bytes)
            return table_[at] - 1;
    }
    std::uint64_t where = reinterpret_cast<std::uintptr_t>(bytes.data());
    if (kind == Kind::Key || kind == Kind::Encoded) {
        where = owned_.size();
        owned_.append(bytes);
    }
    const std::uint64_t index = objects_.size();
    objects_.push_back({where, static_cast<std::uint32_t>(bytes.size()), kind});
    table_[at] = static_cast<std::uint32_t>(index + 1);
    if (++leaves_ * 2 > table_.size())
        grow();
    return index;
}

std::optional<std::string> Layout::text(Kind kind, std::string_view text, std::uint64_t slot) {
    const std::size_t before = objects_.size();
    const std::uint64_t index = leaf(kind, text);
    // Each text is checked once, when first laid out.
    if (objects_.size() != before) {
        if (kind == Kind::Key && utf8::firstInvalidByte(text))
            return "a dictionary key is not valid UTF-8";
        if (kind == Kind::String)
            if (auto fault = stringFault(text))
                return fault;
    }
    place(slot, index);
    return std::nullopt;
}

bool Layout::number(plist_t node, std::uint64_t slot) {
    std::string encoding;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        encoding = value ? "\x09" : "\x08";
        break;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        if (heldInSixteenBytes(node, value)) {
            encoding = "\x14";
            be::append(encoding, 0, 8);
            be::append(encoding, value, 8);
        } else {
            appendInteger(encoding, value);
        }
        break;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        // In four bytes when a float holds it exactly, as libplist writes it.
        const bool fits = std::isinf(value) || std::fabs(value) <= FLT_MAX;
        if (fits && value == static_cast<double>(static_cast<float>(value))) {
            const auto single = static_cast<float>(value);
            std::uint32_t bits;
            std::memcpy(&bits, &single, sizeof bits);
            encoding = "\x22";
            be::append(encoding, bits, 4);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            encoding = "\x23";
            be::append(encoding, bits, 8);
        }
        break;
    }
    default: {
        auto encoded = encodedByLibplist(node);
        if (!encoded)
            return false;
        encoding = std::move(*encoded);
    }
    }
    place(slot, leaf(Kind::Encoded, encoding));
    return true;
}

// Lays out an array or a dictionary and queues what it holds, in order, with a dictionary's
// keys beside their values: key, value, key, value...; false when it is too large to write.
bool Layout::children(plist_t node, std::vector<Pending>& pending) {
    const bool dict = plist_get_node_type(node) == PLIST_DICT;
    const std::size_t queued = pending.size();
    if (!dict) {
        // By iterator: libplist finds an item by index by walking the array from its start
        // when the array was read from a file.
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (plist_t item = nullptr;;) {
            plist_array_next_item(node, iter, &item);
            if (!item)
                break;
            pending.push_back({item, Text(nullptr, &std::free), 0});
        }
        std::free(iter);
    } else {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            pending.push_back({nullptr, Text(key, &std::free), 0});
            pending.push_back({value, Text(nullptr, &std::free), 0});
        }
        std::free(iter);
    }
    const std::size_t count = pending.size() - queued, entries = count / (dict ? 2 : 1);
    const std::uint64_t first = refs_.size();
    if (first + count > UINT32_MAX)
        return false;
    objects_.push_back(
        {first, static_cast<std::uint32_t>(count), dict ? Kind::Dictionary : Kind::Array});
    refs_.resize(static_cast<std::size_t>(first + count));
    for (std::size_t k = 0; k < count; ++k) {
        // A dictionary's references are its keys', then its values'.
        pending[queued + k].slot = first + (dict ? (k % 2) * entries + k / 2 : k);
    }
    // The first child is taken next.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(queued), pending.end());
    return true;
}

std::optional<std::string> Layout::build(plist_t root) {
    std::vector<Pending> pending;
    pending.push_back({root, Text(nullptr, &std::free), noSlot});
    // Depth first, each value before what it holds, without recursion (a deep tree must not
    // exhaust the stack).
    while (!pending.empty()) {
        const Pending next = std::move(pending.back());
        pending.pop_back();
        if (objects_.size() >= UINT32_MAX) {
            objects_.clear();
            return std::nullopt;
        }
        if (next.key) {
            if (auto fault = text(Kind::Key, next.key.get(), next.slot))
                return fault;
            continue;
        }
        const plist_t node = next.value;
        switch (plist_get_node_type(node)) {
        case PLIST_ARRAY:
        case PLIST_DICT:
            place(next.slot, objects_.size());
            if (!children(node, pending)) {
                objects_.clear();
                return std::nullopt;
            }
            break;
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* bytes = plist_get_string_ptr(node, &length);
            if (auto fault = text(Kind::String, std::string_view(bytes, length), next.slot))
                return fault;
            break;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            if (length > UINT32_MAX) {
                objects_.clear();
                return std::nullopt;
            }
            place(next.slot,
                  leaf(Kind::Data, std::string_view(bytes ? bytes : "", bytes ? length : 0)));
            break;
        }
        default:
            if (!number(node, next.slot)) {
                objects_.clear();
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

std::size_t Layout::objectSize(const Object& object, std::size_t refWidth) const {
    switch (object.kind) {
    case Kind::Array:
        return objectHeadSize(object.length) + object.length * refWidth;
    case Kind::Dictionary:
        return objectHeadSize(object.length / 2) + object.length * refWidth;
    case Kind::String:
    case Kind::Key: {
        const std::string_view text = bytesOf(object);
        if (isAscii(text))
            return objectHeadSize(text.size()) + text.size();
        const std::size_t units = utf16Units(text);
        return objectHeadSize(units) + 2 * units;
    }
    case Kind::Data:
        return objectHeadSize(object.length) + object.length;
    case Kind::Encoded:
        break;
    }
    return object.length;
}

std::string Layout::write() const {
    const std::size_t refWidth = widthFor(objects_.size());
    std::uint64_t table = 8;
    for (const auto& object : objects_)
        table += objectSize(object, refWidth);
    const std::size_t offsetWidth = widthFor(table);
    std::string out;
    out.reserve(static_cast<std::size_t>(table + offsetWidth * objects_.size() + 32));
    out = "bplist00";
    for (const auto& object : objects_) {
        switch (object.kind) {
        case Kind::Array:
        case Kind::Dictionary: {
            const bool dict = object.kind == Kind::Dictionary;
            appendObjectHead(out, dict ? 0xD0 : 0xA0, dict ? object.length / 2 : object.length);
            for (std::uint64_t i = 0; i < object.length; ++i)
                be::append(out, refs_[static_cast<std::size_t>(object.where + i)], refWidth);
            break;
        }
        case Kind::String:
        case Kind::Key: {
            const std::string_view text = bytesOf(object);
            if (isAscii(text)) {
                appendObjectHead(out, 0x50, text.size());
                out += text;
            } else {
                appendObjectHead(out, 0x60, utf16Units(text));
                appendUtf16(out, text);
            }
            break;
        }
        case Kind::Data:
            appendObjectHead(out, 0x40, object.length);
            out += bytesOf(object);
            break;
        case Kind::Encoded:
            out += bytesOf(object);
            break;
        }
    }
    // Each object's offset, found again from the sizes rather than kept for every object.
    std::uint64_t offset = 8;
    for (const auto& object : objects_) {
        be::append(out, offset, offsetWidth);
        offset += objectSize(object, refWidth);
    }
    out.append(6, '\0');
    out += static_cast<char>(offsetWidth);
    out += static_cast<char>(refWidth);
    be::append(out, objects_.size(), 8);
    be::append(out, 0, 8); // the top object comes first
    be::append(out, table, 8);
    return out;
}

} // namespace

Serialized toBinary(Node root) {
    Serialized result;
    Layout layout;
    if (auto bad = layout.build(root.raw())) {
        result.error = "cannot write the property list: " + *bad;
        return result;
    }
    std::string bytes = layout.empty() ? std::string() : layout.write();
    if (bytes.empty() || bytes.size() > UINT32_MAX) { // libplist reads no more than 4 GiB back
        result.error = "cannot write the property list in binary form";
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

} // namespace platform::plist
