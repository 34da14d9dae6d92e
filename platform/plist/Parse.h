#pragma once
// Reading a property list in any of its three forms: XML and binary through libplist, the
// old OpenStep text form through a reader of our own. Containers and leaves of the result
// are all mutable.

#include "platform/plist/Tree.h"

#include <string>
#include <string_view>

namespace platform::plist {

enum class Format { Xml, Binary, OpenStep };

struct ParseResult {
    Tree tree;                   // empty when the bytes could not be read
    Format format = Format::Xml; // the form the bytes were in (as far as it was told)
    std::string error;           // why, when the tree is empty; a text for the log
};

// The form is told by the first bytes: "bplist" binary, "<?xml", "<!DOCTYPE", "<!--" or
// "<plist" XML (after an optional byte-order mark and blanks), anything else OpenStep text.
// Refused as well, before libplist reads them: texts holding NUL, containers nested more than
// 512 deep, and binary references that lead back into themselves.
ParseResult parse(std::string_view bytes);

} // namespace platform::plist
