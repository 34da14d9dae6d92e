// The KDE places file edited beside a file the panel wrote: one bookmark added, moved or
// removed, and everything else read back equal by an XML parser.
#include "platform/places/FileUrl.h"
#include "platform/places/UserPlaces.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::places;

namespace {

const std::string kFolder = "/Users/Shared/Skelvane";
// readBack compares hrefs with this text exactly, so an entry for the same folder in another
// spelling, such as %53 for S, lands in Read::others and not in Read::ours.
const std::string kUrl = "file:///Users/Shared/Skelvane";
const std::string kIconNs = "http://www.freedesktop.org/standards/desktop-bookmarks";

// Other places, a device entry, a remote place, a foreign element and a comment.
const std::string kPlaces = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xbel>
<xbel xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info" xmlns:kdepriv="http://www.kde.org/kdepriv">
 <info>
  <metadata owner="http://www.kde.org">
   <kde_places_version>4</kde_places_version>
   <GroupState-Places-IsHidden>false</GroupState-Places-IsHidden>
  </metadata>
 </info>
 <bookmark href="file:///home/tester">
  <title>Home</title>
  <info>
   <metadata owner="http://freedesktop.org">
    <bookmark:icon name="user-home"/>
   </metadata>
   <metadata owner="http://www.kde.org">
    <ID>1700000000/0</ID>
    <isSystemItem>true</isSystemItem>
   </metadata>
  </info>
 </bookmark>
 <!-- kept as written -->
 <bookmark href="remote:/">
  <title>Network</title>
  <info>
   <metadata owner="http://freedesktop.org">
    <bookmark:icon name="folder-network"/>
   </metadata>
  </info>
 </bookmark>
 <kdepriv:extra level="2">unknown to us &amp; kept</kdepriv:extra>
 <separator>
  <info>
   <metadata owner="http://www.kde.org">
    <UDI>/org/freedesktop/UDisks2/block_devices/sdb1</UDI>
    <isSystemItem>true</isSystemItem>
   </metadata>
  </info>
 </separator>
</xbel>
)";

// A file that cannot be opened reads as an empty string.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next call opens it. The parent folder must exist already.
void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Null becomes an empty string, which lets readBack compare a missing href with kUrl without a
// check of its own.
std::string str(const xmlChar* s) {
    return s ? reinterpret_cast<const char*>(s) : "";
}

// One line per element, comment and non-blank text, with the element's namespace and its
// attributes, indented by depth: layout and prefixes aside, two equal outlines are one tree.
void outline(xmlNode* node, int depth, std::string& out) {
    // Follows the siblings after node as well as its children, so a caller that wants a single
    // element must pass one with no next sibling.
    for (; node; node = node->next) {
        const std::string indent(static_cast<size_t>(depth) * 2, ' ');
        if (node->type == XML_ELEMENT_NODE) {
            out +=
                indent + "<" + (node->ns ? "{" + str(node->ns->href) + "}" : "") + str(node->name);
            for (xmlAttr* a = node->properties; a; a = a->next) {
                // xmlNodeGetContent hands over an allocated string, which has to be released with
                // xmlFree once it is copied into the line.
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
                out += " " + str(a->name) + "=" + str(value);
                xmlFree(value);
            }
            out += ">\n";
            outline(node->children, depth + 1, out);
        } else if (node->type == XML_COMMENT_NODE) {
            out += indent + "<!--" + str(node->content) + "-->\n";
        } else if (node->type == XML_TEXT_NODE && !xmlIsBlankNode(node)) {
            out += indent + "'" + str(node->content) + "'\n";
        }
    }
}

struct Read {
    std::string others;                // the outline without the bookmarks for kUrl
    std::vector<std::string> topLevel; // top-level element names, bookmarks as their hrefs
    std::vector<std::string> ours;     // the outline of each bookmark for kUrl
};

// Splits a file into what belongs to kUrl and the rest: each matching top-level element is
// outlined and then cut out of the tree, and what remains is outlined last. Bytes that do not
// parse fail the test and give an empty Read.
Read readBack(const std::string& bytes) {
    Read result;
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << bytes;
    if (!doc)
        return result;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* n = root->children; n;) {
        // Taken first because n may be freed below, and its next pointer with it.
        xmlNode* next = n->next;
        if (n->type == XML_ELEMENT_NODE) {
            xmlChar* href = xmlGetProp(n, reinterpret_cast<const xmlChar*>("href"));
            // Hrefs are recorded before any element is cut out, so topLevel shows the order of the
            // file as written, entries for kUrl included.
            result.topLevel.push_back(href ? str(href) : str(n->name));
            if (str(href) == kUrl) {
                std::string mine;
                // The deep copy has no siblings, so outline stops after this one bookmark; given n
                // itself, it would run on through the rest of the file.
                xmlNode* copy = xmlCopyNode(n, 1);
                outline(copy, 0, mine);
                xmlFreeNode(copy);
                result.ours.push_back(mine);
                // xmlFreeNode does not detach a node, so without the unlink the neighbours and the
                // root would keep pointers to freed memory.
                xmlUnlinkNode(n);
                xmlFreeNode(n);
            }
            xmlFree(href);
        }
        n = next;
    }
    // Cutting a bookmark out leaves the blank text from both sides of it in the tree. outline
    // skips blank text, so the result still equals that of a file which never had the bookmark.
    outline(xmlDocGetRootElement(doc), 0, result.others);
    xmlFreeDoc(doc);
    return result;
}

class UserPlacesFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Tests within one process use the same name in turn, which works because TearDown removes
        // the folder.
        dir_ = fs::temp_directory_path() / ("user_places_test." + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name = "user-places.xbel") const {
        return (dir_ / name).string();
    }
    static UserPlacesEdit add(const std::string& file) {
        // The title and icon name given here appear again in the outlines the tests expect, so
        // they have to change together.
        return addUserPlace(file, {kUrl, "Skelvane", "folder-cloud"});
    }
    static UserPlacesEdit remove(const std::string& file) {
        return removeUserPlaces(file, [](const std::string& p) { return p == kFolder; });
    }
    fs::path dir_;
};

} // namespace

TEST_F(UserPlacesFile, AddsOneBookmarkAsThePanelWritesItAndRemovalRestoresTheFile) {
    write(path(), kPlaces);
    const Read before = readBack(kPlaces);

    ASSERT_EQ(add(path()).outcome, UserPlacesEdit::Written);
    const std::string added = read(path());
    const Read after = readBack(added);
    // Covers the comment, the foreign element and the device entry too, since outline writes a
    // line for each of them.
    EXPECT_EQ(after.others, before.others);
    ASSERT_EQ(after.ours.size(), 1u);
    EXPECT_EQ(after.topLevel.back(), kUrl) << "added at the end, after the devices";
    // The ID is the panel's "seconds/counter"; its value is the clock's.
    const std::string& mine = after.ours[0];
    // The ID is at depth 3 of the bookmark's outline and its text at depth 4, hence the eight
    // spaces before the quote.
    const auto id = mine.find("<ID>\n        '");
    ASSERT_NE(id, std::string::npos) << mine;
    // Cuts the ID out, as its value differs from run to run. The searched text is 14 characters
    // long (4 for the tag, 1 newline, 8 spaces, 1 quote), so id + 14 is where the value starts,
    // and the + 2 steps over its closing quote and newline. The six spaces that indented the tag
    // stay, which is why the expected text ends with them.
    EXPECT_EQ(mine.substr(0, id) + mine.substr(mine.find("'\n", id + 14) + 2),
              "<bookmark href=" + kUrl +
                  ">\n  <title>\n    'Skelvane'\n  <info>\n"
                  "    <metadata owner=http://freedesktop.org>\n"
                  "      <{" +
                  kIconNs +
                  "}icon name=folder-cloud>\n"
                  "    <metadata owner=http://www.kde.org>\n      ");
    // Looks at the raw text, because an outline is the same whatever the file's indentation.
    EXPECT_NE(added.find("\n <bookmark href=\"" + kUrl + "\">\n  <title>Skelvane</title>"),
              std::string::npos)
        << "laid out as the rest of the file:\n"
        << added;

    // Once: a second add changes nothing.
    EXPECT_EQ(add(path()).outcome, UserPlacesEdit::Unchanged);
    EXPECT_EQ(read(path()), added);

    ASSERT_EQ(remove(path()).outcome, UserPlacesEdit::Written);
    // Compared byte for byte, so the whitespace that came with the bookmark must go as well.
    EXPECT_EQ(read(path()), kPlaces);
    EXPECT_EQ(remove(path()).outcome, UserPlacesEdit::Unchanged);
}

TEST_F(UserPlacesFile, AnEntryAlreadyListedIsMovedNotDuplicated) {
    // The first entry for the folder (spelled with an escape) has a title and an ID of its
    // own; a later one stays where it is.
    std::string listed = kPlaces;
    // Replacing zero characters inserts: both entries go between Home and the comment, the escaped
    // one first.
    listed.replace(listed.find(" <!--"), 0,
                   " <bookmark href=\"file:///Users/Shared/%53kelvane/\">\n"
                   "  <title>My sync</title>\n"
                   "  <info>\n   <metadata owner=\"http://www.kde.org\">\n"
                   "    <ID>1600000000/3</ID>\n   </metadata>\n  </info>\n </bookmark>\n"
                   " <bookmark href=\"" +
                       kUrl + "\">\n  <title>Twin</title>\n </bookmark>\n");
    write(path(), listed);
    ASSERT_EQ(add(path()).outcome, UserPlacesEdit::Written);
    const Read after = readBack(read(path()));
    // The moved entry keeps its own spelling of the href, although add passes kUrl.
    EXPECT_EQ(after.topLevel,
              (std::vector<std::string>{"info", "file:///home/tester", kUrl, "remote:/", "extra",
                                        "separator", "file:///Users/Shared/%53kelvane/"}));
    // Everything else equal: the file as if the entry had been cut and pasted at the end.
    std::string expected = listed;
    // Each search starts at the space that indents a bookmark, so the piece between them is the
    // whole first entry with its final newline. Its href is not kUrl as text, so readBack counts
    // it among the others, where its title and ID are compared; the twin is compared through ours.
    const auto from = expected.find(" <bookmark href=\"file:///Users/Shared/%53");
    const auto to = expected.find(" <bookmark href=\"" + kUrl);
    const std::string moved = expected.substr(from, to - from);
    expected.erase(from, to - from);
    expected.insert(expected.find("</xbel>"), moved);
    EXPECT_EQ(after.others, readBack(expected).others);
    EXPECT_EQ(after.ours, readBack(expected).ours);

    // Removing takes every entry for the folder out, and nothing else.
    ASSERT_EQ(removeUserPlaces(path(), [](const std::string& p) { return p == kFolder; }).outcome,
              UserPlacesEdit::Written);
    // The escaped entry would show up in this outline if removal had matched on the text of the
    // href.
    EXPECT_EQ(readBack(read(path())).others, readBack(kPlaces).others);
}

TEST_F(UserPlacesFile, FilesItCannotEditAreLeftAsTheyWere) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The plist is well-formed XML, so parsing alone is not enough to accept a file: the root
    // element matters too.
    const Case cases[] = {
        {"cut short", kPlaces.substr(0, kPlaces.size() / 2)},
        {"not XML at all", "file:///home/tester\n"},
        {"another document", "<?xml version=\"1.0\"?><plist><dict/></plist>"},
        {"an external entity", "<?xml version=\"1.0\"?><!DOCTYPE xbel [<!ENTITY e SYSTEM "
                               "\"/etc/passwd\">]><xbel>&e;</xbel>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(path(), c.bytes);
        const auto added = add(path());
        if (std::string(c.what) == "an external entity") {
            // Parsed without fetching the entity; the reference itself is kept.
            ASSERT_EQ(added.outcome, UserPlacesEdit::Written);
            EXPECT_NE(read(path()).find("&e;"), std::string::npos) << read(path());
            // An entry for root in /etc/passwd begins with this text, so finding it would mean the
            // entity's content had been pulled into the file.
            EXPECT_EQ(read(path()).find("root:"), std::string::npos);
            continue;
        }
        EXPECT_EQ(added.outcome, UserPlacesEdit::NotXbel);
        EXPECT_FALSE(added.detail.empty());
        EXPECT_EQ(remove(path()).outcome, UserPlacesEdit::NotXbel);
        // Checked after both calls, so neither add nor remove may have touched the file.
        EXPECT_EQ(read(path()), c.bytes);
    }

    EXPECT_EQ(add(path("missing.xbel")).outcome, UserPlacesEdit::NoFile);
    EXPECT_FALSE(fs::exists(path("missing.xbel")));
}

TEST_F(UserPlacesFile, ANamespaceTheFileLacksIsDeclaredAndALinkStaysALink) {
    fs::create_directories(dir_ / "dotfiles");
    write(path("dotfiles/places"), "<xbel>\n <bookmark href=\"file:///srv\"/>\n</xbel>\n");
    // A relative target is resolved from the folder that holds the link, so this leads to
    // dotfiles/places inside dir_.
    fs::create_symlink("dotfiles/places", path());
    ASSERT_EQ(add(path()).outcome, UserPlacesEdit::Written);
    // Writing a new file and renaming it over the link's own path would leave a regular file here;
    // the next line reads the target to see that the edit arrived there.
    EXPECT_TRUE(fs::is_symlink(path()));
    const Read after = readBack(read(path("dotfiles/places")));
    ASSERT_EQ(after.ours.size(), 1u);
    // The outline shows the URI, so the prefix is free but has to be bound to this namespace.
    EXPECT_NE(after.ours[0].find("<{" + kIconNs + "}icon name=folder-cloud>"), std::string::npos)
        << after.ours[0];
    EXPECT_EQ(after.topLevel, (std::vector<std::string>{"file:///srv", kUrl}));
}

TEST(UserPlacesPath, FollowsXdgDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied now, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(userPlacesFilePath(), "/xdg/data/user-places.xbel");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // The XDG base directory rules call for absolute paths, so a relative value counts as unset.
    EXPECT_EQ(userPlacesFilePath(), "/home/someone/.local/share/user-places.xbel");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userPlacesFilePath(), "/home/someone/.local/share/user-places.xbel");
    // old serves only to tell unset from set here, so a variable that was set but empty comes back
    // empty and is not removed.
    old ? (void)::setenv("XDG_DATA_HOME", saved.c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME");
}
