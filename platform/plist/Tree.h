#pragma once
// An owned property-list value with everything inside it: what the parsers give back and
// what is handed to a container, which then owns it.

#include "platform/plist/Node.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::plist {

class Tree {
  public:
    Tree() = default; // holds nothing

    static Tree dictionary();
    static Tree array();
    static Tree string(std::string_view utf8);
    static Tree integer(std::int64_t value);
    static Tree data(std::string_view bytes);
    static Tree copyOf(Node node);  // deep copy
    static Tree adopt(plist_t raw); // takes a libplist value that has no container

    bool empty() const { return !root_; }
    Node root() const; // throws std::logic_error when empty
    plist_t release(); // gives the value up to its new owner

  private:
    struct Free {
        void operator()(void* raw) const { plist_free(raw); }
    };
    std::unique_ptr<void, Free> root_;
};

} // namespace platform::plist
