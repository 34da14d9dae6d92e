#pragma once
// A value inside a property-list tree, seen through libplist. A Node does not own its value:
// it stays valid while the tree holding it lives and the value stays in its container. Like a
// reference, a const Node still edits the value it refers to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <vector>

namespace platform::plist {

class Tree;

enum class Type { Boolean, Integer, Real, String, Array, Dictionary, Date, Data, Uid, Other };

class Node {
  public:
    explicit Node(plist_t raw) : raw_(raw) {}

    Type type() const;
    bool is(Type t) const { return type() == t; }

    // Leaf values; nullopt for a value of another type.
    std::optional<std::string> string() const;
    std::optional<std::int64_t> integer() const;

    // Number of entries of an array or a dictionary; 0 for a leaf.
    std::size_t size() const;

    // Dictionaries. find gives nullopt when the key is missing or this is no dictionary.
    std::optional<Node> find(const std::string& key) const;
    std::vector<std::string> keys() const; // in the dictionary's own order
    // Replaces the value of an existing key in place, else adds the key at the end.
    void set(const std::string& key, Tree value) const;
    void remove(const std::string& key) const; // nothing happens when the key is missing

    // Arrays.
    Node at(std::size_t index) const;
    void insert(std::size_t index, Tree value) const; // index may equal size(): appends
    void append(Tree value) const;
    void removeAt(std::size_t index) const;

    plist_t raw() const { return raw_; }

  private:
    // Using a container operation on the wrong kind of value, or an index out of range, is a
    // programming error: it throws std::logic_error instead of reaching libplist's asserts.
    void require(Type t, const char* operation) const;

    plist_t raw_;
};

} // namespace platform::plist
