/*
 * Each factory wraps a new libplist value through adopt, and the Tree's unique_ptr frees it unless
 * release hands it on.
 */
#include "platform/plist/Tree.h"

#include "platform/plist/LibplistCompat.h"

#include <stdexcept>
#include <string>

namespace platform::plist {

Tree Tree::adopt(plist_t raw) {
    Tree tree;
    tree.root_.reset(raw);
    return tree;
}

Tree Tree::dictionary() {
    return adopt(plist_new_dict());
}
Tree Tree::array() {
    return adopt(plist_new_array());
}

Tree Tree::string(std::string_view utf8) {
    // libplist takes a NUL-terminated text; a NUL inside would cut the string short.
    if (utf8.find('\0') != std::string_view::npos)
        throw std::logic_error("property-list strings cannot hold NUL characters");
    return adopt(plist_new_string(std::string(utf8).c_str()));
}

Tree Tree::integer(std::int64_t value) {
    return adopt(newSignedInteger(value));
}

Tree Tree::data(std::string_view bytes) {
    return adopt(plist_new_data(bytes.data(), bytes.size()));
}

Tree Tree::copyOf(Node node) {
    return adopt(plist_copy(node.raw()));
}

Node Tree::root() const {
    if (!root_)
        throw std::logic_error("empty property-list tree");
    // The Node gets the bare pointer while this Tree goes on owning the value.
    return Node(root_.get());
}

// Leaves the Tree empty, so root() then throws and the destructor frees nothing; the caller has to
// free the value or give it to a container.
plist_t Tree::release() {
    return root_.release();
}

} // namespace platform::plist
