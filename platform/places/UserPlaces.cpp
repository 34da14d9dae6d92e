/*
 * Edits an XBEL file as a libxml2 tree: load parses it, an edit moves, adds or frees top-level
 * bookmarks, and save serialises the tree and replaces the file. Bookmarks are matched by the
 * decoded local path of their href, not by its spelling. Whitespace is part of the tree, so the
 * helpers move line breaks and indentation along with the elements. An edit that finds nothing to
 * change returns before save, and a failed load returns its ready-made result.
 */
#include "platform/places/UserPlaces.h"

#include "platform/files/Files.h"
#include "platform/places/FileUrl.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::places {
namespace {

constexpr char kBookmarkNamespace[] = "http://www.freedesktop.org/standards/desktop-bookmarks";
constexpr char kFreedesktopOwner[] = "http://freedesktop.org";
constexpr char kKdeOwner[] = "http://www.kde.org";

// Only casts, so the result lives no longer than the string passed in. Temporaries are fine in the
// calls below because libxml2 copies names, values and text.
const xmlChar* x(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Copies the value and takes no ownership: a string libxml2 allocated must still be freed by the
// caller. Null becomes an empty string.
std::string text(const xmlChar* value) {
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Either doc is set, or failure says why not; failure has no meaning while doc is set.
struct Loaded {
    Doc doc;
    UserPlacesEdit failure{UserPlacesEdit::Unchanged, {}};
};

bool isElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, x(name)) == 0;
}

// Accepts null, so callers can pass a prev or last pointer unchecked.
bool isBlank(const xmlNode* node) {
    return node && node->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(node));
}

Loaded load(const std::string& file) {
    Loaded loaded;
    using platform::files::WholeFile;
    const auto read = platform::files::readWhole(file, kLargestUserPlacesFile);
    switch (read.outcome) {
    case WholeFile::Read:
        break;
    case WholeFile::Missing:
        loaded.failure = {UserPlacesEdit::NoFile, file + " does not exist"};
        return loaded;
    case WholeFile::TooLarge:
        loaded.failure = {UserPlacesEdit::NotXbel, file + " is larger than " +
                                                       std::to_string(kLargestUserPlacesFile) +
                                                       " bytes"};
        return loaded;
    case WholeFile::Unreadable:
        loaded.failure = {UserPlacesEdit::NotXbel, file + " cannot be read"};
        return loaded;
    }
    const std::string* bytes = &read.bytes;
    xmlParserCtxt* context = xmlNewParserCtxt();
    if (!context) {
        loaded.failure = {UserPlacesEdit::NotXbel, "out of memory reading " + file};
        return loaded;
    }
    // No network, no external entities or DTDs, nothing printed: the file is only edited.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The cast to int cannot overflow, as larger files were turned away above: the limit is 16 <<
    // 20, or 16777216 bytes.
    Doc doc(xmlCtxtReadMemory(context, bytes->data(), static_cast<int>(bytes->size()), nullptr,
                              nullptr, options));
    std::string why;
    if (!doc || !context->wellFormed) {
        why = file + " is not well-formed XML";
        // Through the call: the context's field of it is deprecated from libxml2 2.15 on.
        const xmlError* error = xmlCtxtGetLastError(context);
        if (error && error->message) {
            std::string said = error->message;
            // libxml2 ends its messages with a line feed, which would break the one-line detail.
            while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
                said.pop_back();
            why += " (line " + std::to_string(error->line) + ": " + said + ")";
        }
        doc.reset();
    } else if (!isElement(xmlDocGetRootElement(doc.get()), "xbel")) {
        why = file + " is no XBEL document";
        doc.reset();
    }
    // Freed only now because the error read above belongs to the context. The document does not,
    // and outlives it.
    xmlFreeParserCtxt(context);
    if (!doc) {
        loaded.failure = {UserPlacesEdit::NotXbel, why};
        return loaded;
    }
    loaded.doc = std::move(doc);
    return loaded;
}

UserPlacesEdit save(const std::string& file, xmlDoc* doc) {
    xmlChar* memory = nullptr;
    int size = 0;
    // Allocates the buffer, which xmlFree must release, and writes UTF-8 whatever encoding the
    // file came in.
    xmlDocDumpMemoryEnc(doc, &memory, &size, "UTF-8");
    if (!memory)
        return {UserPlacesEdit::WriteFailed, "cannot serialise " + file};
    const std::string bytes(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
    xmlFree(memory);
    if (auto written = platform::files::writeAtomically(file, bytes, {.keepLinks = true});
        !written.ok)
        return {UserPlacesEdit::WriteFailed, file + ": " + written.why};
    return {UserPlacesEdit::Written, {}};
}

// Collects the pointers before anything is changed, so callers can unlink or free the bookmark
// they are at without losing their way to the next. Bookmarks inside folder elements are not
// found.
std::vector<xmlNode*> topLevelBookmarks(xmlNode* root) {
    std::vector<xmlNode*> found;
    for (xmlNode* child = root->children; child; child = child->next)
        if (isElement(child, "bookmark"))
            found.push_back(child);
    return found;
}

std::optional<std::string> hrefPath(xmlNode* bookmark) {
    // Returns a copy to be freed here, or null when the attribute is missing; the path is then
    // looked for in an empty URL.
    xmlChar* href = xmlGetNoNsProp(bookmark, x("href"));
    const std::string url = text(href);
    xmlFree(href);
    return pathForFileUrl(url);
}

// Takes the element out with the line break and indentation before it, so the file keeps
// its layout.
xmlNode* detach(xmlNode* element) {
    if (xmlNode* blank = element->prev; isBlank(blank)) {
        const std::string before = text(blank->content);
        const auto lineBreak = before.rfind('\n');
        // With "\n " the last line break is at 0 and the whole blank goes. With "\n\n " it is at
        // 1, so the first "\n" stays and an empty line above the element survives.
        if (lineBreak == 0 || lineBreak == std::string::npos) {
            xmlUnlinkNode(blank);
            xmlFreeNode(blank);
        } else {
            xmlNodeSetContent(blank, x(before.substr(0, lineBreak).c_str()));
        }
    }
    // Unlinking frees nothing: from here the caller must put the element back into the tree or
    // free it.
    xmlUnlinkNode(element);
    return element;
}

// The blank text that starts each top-level line: what stands before the first top-level
// element (one blank in the files the panel writes).
std::string topLevelIndent(xmlNode* root) {
    for (xmlNode* child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (!isBlank(child->prev))
            break;
        // Only what follows the last line break counts: "\n\n  " gives two spaces. When no blank
        // stands directly before the first element, the single space below is used.
        const std::string blank = text(child->prev->content);
        const auto lineStart = blank.rfind('\n');
        return lineStart == std::string::npos ? blank : blank.substr(lineStart + 1);
    }
    return " ";
}

// Places element last among the root's children, on a line of its own, before the blank
// text that ends the root.
void appendTopLevel(xmlNode* root, xmlNode* element, const std::string& indent) {
    // Element first, then its line break before it: libxml2 merges text nodes that meet, and
    // the break must not melt into the blank that ends the root.
    if (xmlNode* last = root->last; isBlank(last)) {
        // With a root ending in "\n" and an indent of one space, the end becomes "\n ", the
        // element, "\n", so the closing tag keeps its own line. The other branch adds that final
        // break itself.
        xmlAddPrevSibling(last, element);
    } else {
        xmlAddChild(root, element);
        xmlAddChild(root, xmlNewText(x("\n")));
    }
    xmlAddPrevSibling(element, xmlNewText(x(("\n" + indent).c_str())));
}

xmlNs* bookmarkNamespace(xmlDoc* doc, xmlNode* root) {
    if (xmlNs* ns = xmlSearchNsByHref(doc, root, x(kBookmarkNamespace)))
        return ns;
    // Gives null when the root already binds the prefix "bookmark" to another namespace;
    // newBookmark then declares it on the icon element instead.
    return xmlNewNs(root, x(kBookmarkNamespace), x("bookmark"));
}

// Starts a new line in parent, indented by depth units, and appends an empty element there. At
// depth 2 with a unit of one space the text is "\n" and two spaces. The parent's closing tag needs
// closeLine once its last child is in.
xmlNode* child(xmlNode* parent, const char* name, int depth, const std::string& unit) {
    std::string indent = "\n";
    for (int i = 0; i < depth; ++i)
        indent += unit;
    xmlAddChild(parent, xmlNewText(x(indent.c_str())));
    return xmlAddChild(parent, xmlNewNode(nullptr, x(name)));
}

void closeLine(xmlNode* parent, int depth, const std::string& unit) {
    std::string indent = "\n";
    for (int i = 0; i < depth; ++i)
        indent += unit;
    xmlAddChild(parent, xmlNewText(x(indent.c_str())));
}

// A bookmark as the panel writes one: href, title, the icon in the freedesktop metadata and
// an ID of the panel's form ("seconds/counter") in its own metadata.
xmlNode* newBookmark(xmlDoc* doc, xmlNode* root, const UserPlace& place, const std::string& unit) {
    xmlNode* bookmark = xmlNewNode(nullptr, x("bookmark"));
    xmlSetProp(bookmark, x("href"), x(place.url.c_str()));
    // The title is added as a text node, so characters such as "&" are escaped when the tree is
    // serialised. Having only text inside, it needs no closeLine.
    xmlAddChild(child(bookmark, "title", 2, unit), xmlNewText(x(place.title.c_str())));
    xmlNode* info = child(bookmark, "info", 2, unit);

    xmlNode* icons = child(info, "metadata", 3, unit);
    xmlSetProp(icons, x("owner"), x(kFreedesktopOwner));
    xmlNode* icon = child(icons, "icon", 4, unit);
    // Searched from the root, because the new bookmark is not linked into the document yet and has
    // no ancestors to search.
    xmlNs* ns = bookmarkNamespace(doc, root);
    if (!ns)
        ns = xmlNewNs(icon, x(kBookmarkNamespace), x("bookmark"));
    xmlSetNs(icon, ns);
    xmlSetProp(icon, x("name"), x(place.iconName.c_str()));
    closeLine(icons, 3, unit);

    xmlNode* own = child(info, "metadata", 3, unit);
    xmlSetProp(own, x("owner"), x(kKdeOwner));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    xmlAddChild(child(own, "ID", 4, unit), xmlNewText(x((std::to_string(seconds) + "/0").c_str())));
    closeLine(own, 3, unit);
    closeLine(info, 2, unit);
    closeLine(bookmark, 1, unit);
    return bookmark;
}

} // namespace

std::string userPlacesFilePath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty value fails this test too, since its first character is the terminator.
    const std::string data = (xdg && xdg[0] == '/')
                                 ? std::string(xdg)
                                 : platform::files::homeDirectory() + "/.local/share";
    return data + "/user-places.xbel";
}

UserPlacesEdit addUserPlace(const std::string& file, const UserPlace& place) {
    Loaded loaded = load(file);
    if (!loaded.doc)
        return loaded.failure;
    xmlDoc* doc = loaded.doc.get();
    xmlNode* root = xmlDocGetRootElement(doc);
    // Empty when the URL is not a file URL that decodes to a local path; nothing matches then and
    // a new bookmark is added.
    const auto wanted = pathForFileUrl(place.url);

    xmlNode* existing = nullptr;
    for (xmlNode* bookmark : topLevelBookmarks(root)) {
        const auto path = hrefPath(bookmark);
        if (wanted && path && *path == *wanted) {
            existing = bookmark;
            break;
        }
    }
    xmlNode* lastElement = xmlLastElementChild(root);
    // Compared with the last element rather than the last node, as a blank usually ends the root.
    // If another kind of element, such as a folder, comes last, the bookmark is still moved behind
    // it.
    if (existing && existing == lastElement)
        return {UserPlacesEdit::Unchanged, {}};

    // Read before detach, which may free the very blank the indent is taken from. It also serves
    // as the unit for the nested lines of a new bookmark.
    const std::string indent = topLevelIndent(root);
    xmlNode* element = existing ? detach(existing) : newBookmark(doc, root, place, indent);
    appendTopLevel(root, element, indent);
    return save(file, doc);
}

UserPlacesEdit removeUserPlaces(const std::string& file,
                                const std::function<bool(const std::string& path)>& namesFolder) {
    Loaded loaded = load(file);
    if (!loaded.doc)
        return loaded.failure;
    xmlNode* root = xmlDocGetRootElement(loaded.doc.get());
    bool removed = false;
    for (xmlNode* bookmark : topLevelBookmarks(root)) {
        const auto path = hrefPath(bookmark);
        // namesFolder gets decoded paths only; bookmarks for other kinds of URL are kept without
        // asking it.
        if (!path || !namesFolder(*path))
            continue;
        // Frees the bookmark with all its children. Its pointer stays in the collected list but is
        // not visited again.
        xmlFreeNode(detach(bookmark));
        removed = true;
    }
    // Without a match nothing is serialised, so the file keeps its exact bytes.
    if (!removed)
        return {UserPlacesEdit::Unchanged, {}};
    return save(file, loaded.doc.get());
}

} // namespace platform::places
