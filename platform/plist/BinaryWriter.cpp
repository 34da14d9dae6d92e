#include "platform/plist/BinaryWriter.h"

#include "platform/plist/Utf8.h"

#include <cstdlib>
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

// Walks the tree without recursion (a deep tree must not exhaust the stack) and gives the
// first reason a string or key cannot be written.
std::optional<std::string> firstBadText(plist_t root) {
    std::vector<plist_t> pending{root};
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            if (auto fault = stringFault(node))
                return fault;
            break;
        case PLIST_ARRAY:
            for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
                pending.push_back(plist_array_get_item(node, i));
            break;
        case PLIST_DICT: {
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (!key)
                    break;
                const bool keyOk = !utf8::firstInvalidByte(key);
                std::free(key);
                if (!keyOk) {
                    std::free(iter);
                    return "a dictionary key is not valid UTF-8";
                }
                pending.push_back(value);
            }
            std::free(iter);
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

Serialized toBinary(Node root) {
    Serialized result;
    if (auto bad = firstBadText(root.raw())) {
        result.error = "cannot write the property list: " + *bad;
        return result;
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.raw(), &bytes, &length);
    if (!bytes || length == 0) {
        std::free(bytes);
        result.error = "cannot write the property list in binary form";
        return result;
    }
    result.bytes.assign(bytes, length);
    std::free(bytes);
    return result;
}

} // namespace platform::plist
