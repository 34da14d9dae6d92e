#pragma once
// Writing a property list in binary form, format version 1.0 ("bplist00"): each value encoded
// by libplist, the objects laid out here so that the same tree always gives the same bytes.

#include "platform/plist/Node.h"

#include <string>

namespace platform::plist {

struct Serialized {
    std::string bytes;
    std::string error; // why nothing was written, as a text for the log; empty on success
};

// Refuses (with an error, no bytes) a tree holding a string or key that is not well-formed
// UTF-8, or a string with a NUL inside: libplist would write such strings garbled.
Serialized toBinary(Node root);

} // namespace platform::plist
