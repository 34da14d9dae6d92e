/*
 * Wraps libplist calls on one tree value, checking its type before each operation that depends on
 * it. The lookups string, integer, size and find answer nullopt or 0 for another type, while keys,
 * at and the edits throw through require. set and insert call release on the incoming Tree only
 * once the checks have passed, so a throw leaves the container as it was.
 */
#include "platform/plist/Node.h"

#include "platform/plist/Tree.h"

#include <cstdlib>
#include <stdexcept>

namespace platform::plist {

Type Node::type() const {
    switch (plist_get_node_type(raw_)) {
    case PLIST_BOOLEAN:
        return Type::Boolean;
    case PLIST_UINT:
        return Type::Integer;
    case PLIST_REAL:
        return Type::Real;
    case PLIST_STRING:
        return Type::String;
    case PLIST_ARRAY:
        return Type::Array;
    case PLIST_DICT:
        return Type::Dictionary;
    case PLIST_DATE:
        return Type::Date;
    case PLIST_DATA:
        return Type::Data;
    case PLIST_UID:
        return Type::Uid;
    // Node kinds with no case above, such as those a newer libplist adds, end up here.
    default:
        return Type::Other;
    }
}

void Node::require(Type t, const char* operation) const {
    if (type() != t)
        throw std::logic_error(std::string(operation) +
                               " on a property-list value of another type");
}

std::optional<std::string> Node::string() const {
    if (type() != Type::String)
        return std::nullopt;
    uint64_t length = 0;
    // The pointer belongs to the node and must not be freed; copying lets the result outlive the
    // tree.
    const char* text = plist_get_string_ptr(raw_, &length);
    return std::string(text, length);
}

std::optional<std::int64_t> Node::integer() const {
    if (type() != Type::Integer)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(raw_, &value);
    // The getter gives 64 unsigned bits, and the cast reads them as signed: 0xFFFFFFFFFFFFFFFF
    // becomes -1.
    return static_cast<std::int64_t>(value);
}

std::size_t Node::size() const {
    switch (type()) {
    case Type::Array:
        return plist_array_get_size(raw_);
    case Type::Dictionary:
        return plist_dict_get_size(raw_);
    default:
        return 0;
    }
}

std::optional<Node> Node::find(const std::string& key) const {
    if (type() != Type::Dictionary)
        return std::nullopt;
    plist_t value = plist_dict_get_item(raw_, key.c_str());
    if (!value)
        return std::nullopt;
    return Node(value);
}

std::vector<std::string> Node::keys() const {
    require(Type::Dictionary, "keys");
    std::vector<std::string> result;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(raw_, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(raw_, iter, &key, &value);
        // A null key marks the end, for an empty dictionary on the first pass.
        if (!key)
            break;
        result.emplace_back(key);
        // Each key is a heap copy the caller frees, while value still belongs to the dictionary.
        std::free(key);
    }
    std::free(iter);
    return result;
}

void Node::set(const std::string& key, Tree value) const {
    require(Type::Dictionary, "set");
    if (value.empty())
        throw std::logic_error("set with an empty property-list tree");
    plist_dict_set_item(raw_, key.c_str(), value.release());
}

void Node::remove(const std::string& key) const {
    require(Type::Dictionary, "remove");
    if (plist_dict_get_item(raw_, key.c_str()))
        plist_dict_remove_item(raw_, key.c_str());
}

Node Node::at(std::size_t index) const {
    require(Type::Array, "at");
    // libplist counts items in 32 bits, so an index that passes this check survives the cast
    // below.
    if (index >= size())
        throw std::logic_error("property-list array index out of range");
    return Node(plist_array_get_item(raw_, static_cast<uint32_t>(index)));
}

void Node::insert(std::size_t index, Tree value) const {
    require(Type::Array, "insert");
    const std::size_t count = size();
    if (index > count)
        throw std::logic_error("property-list array index out of range");
    if (value.empty())
        throw std::logic_error("insert with an empty property-list tree");
    // With three items, index 3 appends and index 2 inserts before the last one.
    if (index == count)
        plist_array_append_item(raw_, value.release());
    else
        plist_array_insert_item(raw_, value.release(), static_cast<uint32_t>(index));
}

void Node::append(Tree value) const {
    // size() does not throw for another type; require inside insert does.
    insert(size(), std::move(value));
}

void Node::removeAt(std::size_t index) const {
    require(Type::Array, "removeAt");
    if (index >= size())
        throw std::logic_error("property-list array index out of range");
    plist_array_remove_item(raw_, static_cast<uint32_t>(index));
}

} // namespace platform::plist
