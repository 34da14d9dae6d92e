#include "Parse.h"

#include "OpenStepReader.h"

#include <cstdint>
#include <initializer_list>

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
        plist_from_bin(bytes.data(), length, &root);
        if (!root)
            result.error = "binary property list is damaged or truncated";
    } else {
        plist_from_xml(bytes.data(), length, &root);
        if (!root)
            result.error = "XML property list is not well-formed or not a property list";
    }
    result.tree = Tree::adopt(root);
    return result;
}

} // namespace platform::plist
