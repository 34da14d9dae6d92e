/*
 * Checks how a custom icon is put on a folder and taken off again, both as the sidecar files a Mac
 * uses and as the .directory and .hidden files of Linux desktops. Sidecars and .directory files
 * are read back with separate readers from the tests, so a mistake shared by the program's own
 * writer and parser would still show. The fixture builds one folder under a temporary root, and
 * its cases compare bytes, inodes or the whole tree before and after an edit. The last cases feed
 * the resource fork and AppleDouble parsers input damaged by patching a well-formed file.
 */
#include "platform/icons/AppleDouble.h"
#include "platform/icons/CustomIcon.h"
#include "platform/icons/DirectoryIcon.h"
#include "platform/icons/FolderFile.h"
#include "platform/icons/HiddenList.h"
#include "platform/icons/IconFamily.h"
#include "platform/icons/ResourceFork.h"
#include "tests/sidebar/DesktopEntryReader.h"
#include "tests/sidebar/SidecarReader.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::icons;
using sidecar_reader::readAppleDouble;
using sidecar_reader::readResourceFork;
using sidecar_reader::slurp;
using sidecar_reader::u;

namespace {

// The cast to char keeps the low eight bits after each shift, so 0x01020304 becomes the bytes 01
// 02 03 04.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A small icon family: one PNG-typed element with made-up data.
std::string familyBytes(const std::string& payload = "not really a png") {
    // Both length fields count their own eight-byte header as well. The default payload has 16
    // characters, so the element states 24 and the family 32.
    const std::string element =
        "ic07" + be32(static_cast<std::uint32_t>(8 + payload.size())) + payload;
    return "icns" + be32(static_cast<std::uint32_t>(8 + element.size())) + element;
}

// An existing file is cut to zero first, and a link is followed to its target. The unnamed stream
// closes at the end of the statement, so the bytes can be read back right away.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// lstat looks at the name itself and not at what a link points to. The result is 0 when the name
// cannot be examined.
ino_t inode(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every file under root with its content, for before/after comparisons.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto name = fs::relative(e.path(), root).string();
        // Folders have no content to compare, so their bracketed name stands in and their presence
        // still counts. The iterator does not descend into linked folders, so a link to the folder
        // adds one entry instead of listing it twice.
        files[name] = e.is_regular_file() ? slurp(e.path().string()) : "<" + name + ">";
    }
    return files;
}

// Gives each test a root with one folder and one user file in it. The folder's own sidecar lies
// beside the folder, while the icon file and its sidecar lie inside. Keeping the folder one level
// below the root therefore keeps all of them within the tree that is compared and finally deleted.
class CustomIconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep simultaneous runs and different tests apart. Whatever an
        // earlier process with the same id left behind is removed before the folder is made.
        root_ = fs::temp_directory_path() /
                ("icons_test." + std::to_string(::getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(folder());
        write(folder() / "notes.txt", "my notes");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path folder() const { return root_ / "Sync Folder"; }
    fs::path folderSidecar() const { return root_ / "._Sync Folder"; }
    // The carriage return is part of the name a Mac gives this file.
    fs::path iconFile() const { return folder() / "Icon\r"; }
    fs::path iconSidecar() const { return folder() / "._Icon\r"; }
    IconFamily family() const { return *IconFamily::fromBytes(familyBytes()); }

    fs::path root_;
};

} // namespace

TEST(IconFamily, LoadsOnlyWholeIconFamilies) {
    const fs::path dir = fs::temp_directory_path() / ("icons_family." + std::to_string(getpid()));
    fs::create_directories(dir / "a folder");
    const std::string good = familyBytes();
    std::string longer = good;
    longer += "x";
    std::string renamed = good;
    // Turns the signature into icnz and leaves the lengths correct, so nothing but the signature
    // can cause the refusal.
    renamed[3] = 'z';
    // A family without elements loads, as its stated length of 8 is just the header. The refused
    // cases are too short for a header, are one byte longer or shorter than the stated length, or
    // carry the wrong signature.
    const std::pair<std::string, bool> cases[] = {
        {good, true},     {std::string("icns\0\0\0\x08", 8), true},
        {"", false},      {"icns", false},
        {longer, false},  {good.substr(0, good.size() - 1), false},
        {renamed, false},
    };
    for (const auto& [bytes, loads] : cases) {
        write(dir / "f.icns", bytes);
        const auto loaded = IconFamily::load((dir / "f.icns").string());
        EXPECT_EQ(loaded.has_value(), loads) << bytes.size() << " bytes";
        if (loaded) {
            EXPECT_EQ(loaded->bytes(), bytes);
        }
    }
    EXPECT_FALSE(IconFamily::load((dir / "missing.icns").string()));
    EXPECT_FALSE(IconFamily::load((dir / "a folder").string()));
    fs::remove_all(dir);
}

TEST_F(CustomIconTest, SetLaysOutTheIconFileAndSidecarsAsAMacDoes) {
    ASSERT_TRUE(setFolderIcon(family(), folder().string()));

    // The icon file itself stays empty; the picture sits in the resource fork inside its sidecar.
    ASSERT_TRUE(fs::is_regular_file(iconFile()));
    EXPECT_EQ(fs::file_size(iconFile()), 0u);

    // The icon file's sidecar: header, Finder information area, then the fork.
    const auto icon = readAppleDouble(slurp(iconSidecar()));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->filler, "Mac OS X        ");
    ASSERT_EQ(icon->entries.size(), 2u);
    // In AppleDouble, entry id 9 is Finder information and 2 is the resource fork. The header
    // takes 26 bytes and the two table entries 12 each, so the first entry starts at 50, or 0x32.
    // It ends at 0x32 + 0xEB0 = 0xEE2, which is where the fork begins.
    EXPECT_EQ(icon->entries[0].id, 9u);
    EXPECT_EQ(icon->entries[0].offset, 0x32u);
    EXPECT_EQ(icon->entries[0].length, 0xEB0u);
    EXPECT_EQ(icon->entries[1].id, 2u);
    EXPECT_EQ(icon->entries[1].offset, 0xEE2u);
    EXPECT_EQ(icon->bytes.size(), 0xEE2u + icon->entries[1].length);
    // Type and creator take four bytes each, then come the flags 0x4000, the invisible bit, which
    // hides the icon file in the Finder. With the 22 zeros that makes 32 bytes.
    EXPECT_EQ(icon->finderInfo(), std::string("iconMACS\x40\x00", 10) + std::string(22, '\0'));
    const std::string& raw = icon->bytes;
    // The Finder information proper ends at 50 + 32 = 82, and two bytes of padding bring the
    // attribute header to 84.
    EXPECT_EQ(raw.substr(84, 4), "ATTR");
    // The sidecar records its own inode number, not that of the icon file. The field has 32 bits,
    // so a longer number is cut to its low half before the comparison.
    EXPECT_EQ(u(raw, 88, 4), static_cast<std::uint32_t>(inode(iconSidecar())));
    EXPECT_EQ(u(raw, 92, 4), 0xEE2u); // end of the attribute area
    // The attribute header runs from 84 to 120, and its last two bytes, at 118, count the
    // attributes. The zero bytes after it fill the area up to the fork.
    EXPECT_EQ(u(raw, 96, 4), 120u);   // attribute data would start after the header
    EXPECT_EQ(u(raw, 100, 4), 0u);
    EXPECT_EQ(u(raw, 118, 2), 0u); // no extended attributes
    EXPECT_EQ(raw.substr(120, 0xEE2 - 120), std::string(0xEE2 - 120, '\0'));

    const std::string forkBytes = icon->resourceFork();
    const auto fork = readResourceFork(forkBytes);
    ASSERT_TRUE(fork);
    // The fork header takes 16 bytes and a reserved area 240, which puts the data at 256.
    EXPECT_EQ(fork->dataOffset, 256u);
    // Each resource's data is preceded by its length in four bytes, hence the 4.
    EXPECT_EQ(fork->dataLength, 4 + familyBytes().size());
    EXPECT_EQ(fork->mapOffset, 256 + fork->dataLength);
    // The map has 28 bytes of header, 2 for the type count, 8 for the type and 12 for the
    // reference, together 50.
    EXPECT_EQ(fork->mapLength, 50u); // one type, one reference, no names
    EXPECT_EQ(forkBytes.size(), fork->mapOffset + fork->mapLength);
    EXPECT_EQ(fork->mapHeader, fork->header);
    EXPECT_EQ(forkBytes.substr(16, 240), std::string(240, '\0'));
    EXPECT_EQ(fork->mapAttributes, 0);
    ASSERT_EQ(fork->resources.size(), 1u);
    EXPECT_EQ(fork->resources[0].type, "icns");
    // This id is the one a Mac looks up for a custom icon.
    EXPECT_EQ(fork->resources[0].id, -16455);
    EXPECT_FALSE(fork->resources[0].name);
    EXPECT_EQ(fork->resources[0].attributes, 0);
    EXPECT_EQ(fork->resources[0].data, familyBytes());

    // The folder's own sidecar: custom-icon flag, the empty placeholder fork, 4096 bytes.
    const auto own = readAppleDouble(slurp(folderSidecar()));
    ASSERT_TRUE(own);
    // The size is the sum of the two parts: 0xEE2 is 3810, and 3810 + 286 = 4096. The blank fork's
    // 286 bytes are 256 before the map and 30 for a map without types.
    EXPECT_EQ(own->bytes.size(), 4096u);
    ASSERT_EQ(own->entries.size(), 2u);
    EXPECT_EQ(own->entries[1].offset, 0xEE2u);
    EXPECT_EQ(own->entries[1].length, 286u);
    EXPECT_EQ(own->finderFlags(), 0x0400);
    // The flags start at offset 8 with the high byte first, so 0x0400 is stored as 04 00. The
    // second of these bytes is the first of the 23 zeros.
    EXPECT_EQ(own->finderInfo(), std::string(8, '\0') + "\x04" + std::string(23, '\0'));
    EXPECT_EQ(u(own->bytes, 88, 4), static_cast<std::uint32_t>(inode(folderSidecar())));
    const std::string blank = own->resourceFork();
    // The text has 46 characters with its trailing spaces, so a length of 47 also takes in the
    // null byte that ends it.
    EXPECT_EQ(blank.substr(16, 47),
              std::string("This resource fork intentionally left blank   ", 47));
    const auto blankFork = readResourceFork(blank);
    ASSERT_TRUE(blankFork);
    EXPECT_EQ(blankFork->mapLength, 30u);
    EXPECT_EQ(blankFork->mapHeader, blankFork->header);
    EXPECT_TRUE(blankFork->resources.empty());
}

TEST_F(CustomIconTest, AnExistingFolderSidecarOnlyChangesItsFlags) {
    // An RFC 1740 file as other tools write it: Finder information (window bounds set,
    // flags has-been-inited | invisible | 0x0020) and a comment entry.
    std::string finder(32, '\0');
    // The explicit length is needed because the literal begins with a null byte, where a plain C
    // string would already end.
    finder.replace(0, 8, "\x00\x10\x00\x20\x01\x00\x02\x00", 8);
    finder[8] = 0x41;
    finder[9] = 0x20;
    std::string sidecar = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) +
                          std::string(16, '\0') + std::string("\x00\x02", 2);
    // Two table entries of id, offset and length. Finder information (9) lies at 26 + 2 * 12 = 50
    // for 32 bytes, and the comment (4) follows at 82 for the five bytes of hello. There is
    // neither an attribute area nor a fork, so the edit cannot count on the layout a Mac writes.
    sidecar += be32(9) + be32(50) + be32(32) + be32(4) + be32(82) + be32(5);
    sidecar += finder + "hello";
    write(folderSidecar(), sidecar);
    const ino_t before = inode(folderSidecar());

    ASSERT_TRUE(setFolderIcon(family(), folder().string()));
    std::string expected = sidecar;
    // In the high byte of the flags, 0x41 with 0x04 set is 0x45, and clearing 0x01 gives 0x44.
    expected[50 + 8] = 0x44; // + has-custom-icon, - has-been-inited
    expected[50 + 9] = 0x20;
    EXPECT_EQ(slurp(folderSidecar()), expected);
    // The same inode shows that the sidecar is edited where it is and not replaced by a new file.
    EXPECT_EQ(inode(folderSidecar()), before);

    ASSERT_TRUE(removeCustomIcon(folder().string()));
    // Removal clears only the custom-icon bit, from 0x44 to 0x40. The has-been-inited bit that
    // setting cleared does not come back.
    expected[50 + 8] = 0x40;
    EXPECT_EQ(slurp(folderSidecar()), expected);
    EXPECT_FALSE(fs::exists(iconFile()));
    EXPECT_FALSE(fs::exists(iconSidecar()));
}

// A hand-made folder sidecar whose Finder information lies over its own entry table cannot
// take the flag: the icon is not reported set, and the sidecar stays as it was.
TEST_F(CustomIconTest, AFolderSidecarThatRefusesTheFlagFailsTheIcon) {
    std::string sidecar = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) +
                          std::string(16, '\0') + std::string("\x00\x02", 2);
    // The Finder information is placed at 26, where the entry table starts. Its 32 bytes would
    // cover 26 to 58 and so the whole table, which ends at 50.
    sidecar += be32(9) + be32(26) + be32(32) + be32(4) + be32(82) + be32(5);
    sidecar += std::string(32, '\0') + "hello";
    write(folderSidecar(), sidecar);
    EXPECT_FALSE(setFolderIcon(family(), folder().string()));
    EXPECT_EQ(slurp(folderSidecar()), sidecar);
}

TEST_F(CustomIconTest, ReplacesAnOldIconFile) {
    write(iconFile(), "an old icon file");
    // Old content that cannot be parsed is no obstacle here: the icon file and its sidecar serve
    // the icon alone, so they are written anew instead of edited.
    write(iconSidecar(), "not even an AppleDouble file");
    ASSERT_TRUE(setFolderIcon(family(), folder().string()));
    EXPECT_EQ(fs::file_size(iconFile()), 0u);
    const auto icon = readAppleDouble(slurp(iconSidecar()));
    ASSERT_TRUE(icon);
    const auto fork = readResourceFork(icon->resourceFork());
    ASSERT_TRUE(fork);
    ASSERT_EQ(fork->resources.size(), 1u);
    EXPECT_EQ(fork->resources[0].data, familyBytes());
}

TEST_F(CustomIconTest, NeedsAFolder) {
    const auto before = tree(root_);
    // The trailing slash makes the last path look like a folder, though nothing is there. The
    // unchanged tree shows that a refusal leaves no partly made icon behind.
    for (const fs::path& path : {folder() / "notes.txt", root_ / "missing", root_ / "missing/"})
        EXPECT_FALSE(setFolderIcon(family(), path.string())) << path;
    EXPECT_EQ(tree(root_), before);
}

TEST_F(CustomIconTest, SetThenRemoveLeavesTheFolderAsItWas) {
    fs::create_symlink(folder(), root_ / "link");
    const auto before = tree(root_);
    // A trailing slash and a link both have to lead to the real folder. A sidecar name built from
    // the path as given would be ._link for the link and not ._Sync Folder.
    for (const fs::path& path : {folder(), fs::path(folder().string() + "/"), root_ / "link"}) {
        ASSERT_TRUE(setFolderIcon(family(), path.string())) << path;
        EXPECT_TRUE(fs::exists(folderSidecar())) << "beside the real folder: " << path;
        EXPECT_TRUE(fs::exists(iconSidecar()));
        ASSERT_TRUE(removeCustomIcon(path.string())) << path;
        // The folder's sidecar was made by setting the icon and holds nothing else, so removal has
        // to delete the file and not just clear its flag.
        EXPECT_EQ(tree(root_), before) << path;
    }
}

TEST_F(CustomIconTest, RemoveLeavesWhatItCannotReadAlone) {
    ASSERT_TRUE(setFolderIcon(family(), folder().string()));
    // The sidecar is spoiled only after the icon was set, so the icon file and its own sidecar
    // exist and could be deleted. The unchanged tree shows that a failed removal keeps them too.
    write(folderSidecar(), "garbage, not AppleDouble");
    const auto before = tree(root_);
    EXPECT_FALSE(removeCustomIcon(folder().string()));
    EXPECT_EQ(tree(root_), before);
    EXPECT_FALSE(removeCustomIcon((root_ / "missing").string()));
}

TEST_F(CustomIconTest, RemoveTakesTheIconResourceOutOfAFilesFork) {
    const fs::path doc = folder() / "doc.txt";
    const fs::path docSidecar = folder() / "._doc.txt";
    write(doc, "text");
    ResourceFork fork;
    // The fields are type, id, optional name, attributes and data.
    fork.put({0x69636E73 /* icns */, kCustomIconResourceId, std::nullopt, 0, familyBytes()});
    fork.put({0x54455854 /* TEXT */, 128, std::string("keep me"), 0x20, "resource text"});
    // The flags add up to 0x0508. Removal clears the custom-icon bit 0x0400 and has-been-inited
    // 0x0100, which leaves 0x0008.
    auto info = FinderInfo::forFile(0x54455854, 0x74747874, 0x0400 | 0x0100 | 0x0008);
    write(docSidecar, *AppleDouble::make(info, *fork.serialize()));

    ASSERT_TRUE(removeCustomIcon(doc.string()));
    const auto after = readAppleDouble(slurp(docSidecar));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->finderFlags(), 0x0008);
    // The file has to shrink along with its fork, so it ends exactly where the shorter fork does.
    EXPECT_EQ(after->bytes.size(), 0xEE2u + after->entries[1].length);
    const auto left = readResourceFork(after->resourceFork());
    ASSERT_TRUE(left);
    ASSERT_EQ(left->resources.size(), 1u);
    EXPECT_EQ(left->resources[0].type, "TEXT");
    EXPECT_EQ(left->resources[0].id, 128);
    EXPECT_EQ(left->resources[0].name, "keep me");
    EXPECT_EQ(left->resources[0].attributes, 0x20);
    EXPECT_EQ(left->resources[0].data, "resource text");

    // With only the icon in its fork and no other Finder information, the sidecar goes.
    ResourceFork onlyIcon;
    onlyIcon.put({0x69636E73, kCustomIconResourceId, std::nullopt, 0, familyBytes()});
    write(docSidecar, *AppleDouble::make(FinderInfo::forFile(0, 0, 0x0400), *onlyIcon.serialize()));
    ASSERT_TRUE(removeCustomIcon(doc.string()));
    EXPECT_FALSE(fs::exists(docSidecar));
}

// The folder's .directory for KDE: only Icon= (and what it alone needed) changes, and
// removal gives back the file as it was, or no file when setting made it.
TEST_F(CustomIconTest, DirectoryIconTouchesOnlyItsKeyAndRemovalRestoresTheFile) {
    // In the source, two backslashes stand for one, so the path holds a single backslash as well
    // as a space. A backslash starts an escape in desktop entry values and has to be written
    // escaped to read back the same.
    const std::string picture = "/opt/My App\\/corrimont.png";
    // The starting points are no file, a file without the group, a group followed by another one,
    // and a last line without a line feed that has spaces around its equals sign.
    const std::optional<std::string> cases[] = {
        std::nullopt,
        std::string("[Dolphin]\nViewMode=1\n"),
        std::string(
            "# kept\n[Desktop Entry]\nComment=Synced files\n\n[Dolphin]\nTimestamp=2026,1\n"),
        std::string("[Desktop Entry]\nName = Sync"),
    };
    const std::string file = (folder() / ".directory").string();
    for (const auto& before : cases) {
        SCOPED_TRACE(before.value_or("(no file)"));
        fs::remove(file);
        if (before)
            write(file, *before);
        // The expectation is built with the tests' own reader: the old groups plus one key. Where
        // the group is missing, the square brackets below create it.
        auto expected = desktop_entry::read(before.value_or(""));
        ASSERT_TRUE(expected);
        (*expected)["Desktop Entry"]["Icon"] = picture;

        ASSERT_EQ(setDirectoryIcon(folder().string(), picture).outcome, DirectoryIconEdit::Written);
        const std::string set = slurp(file);
        EXPECT_EQ(desktop_entry::read(set), expected) << set;
        // Setting the same picture again must not touch the file, so repeated calls cause no
        // rewriting.
        EXPECT_EQ(setDirectoryIcon(folder().string(), picture).outcome,
                  DirectoryIconEdit::Unchanged);
        EXPECT_EQ(slurp(file), set);

        // Removal is held to the exact bytes and not to equal keys. A group header added for the
        // sake of the icon has to go again, and the last case must end without a line feed as
        // before.
        ASSERT_EQ(removeDirectoryIcon(folder().string()).outcome, DirectoryIconEdit::Written);
        if (before)
            EXPECT_EQ(slurp(file), *before);
        else
            EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(removeDirectoryIcon(folder().string()).outcome, DirectoryIconEdit::Unchanged);
    }

    // Another icon is replaced, and removal leaves the group's other keys.
    write(file, "[Desktop Entry]\nIcon=folder-blue\nName=Sync\n");
    ASSERT_EQ(setDirectoryIcon(folder().string(), picture).outcome, DirectoryIconEdit::Written);
    EXPECT_EQ(desktop_entry::read(slurp(file)),
              (desktop_entry::Groups{{"Desktop Entry", {{"Icon", picture}, {"Name", "Sync"}}}}));
    ASSERT_EQ(removeDirectoryIcon(folder().string()).outcome, DirectoryIconEdit::Written);
    // The value folder-blue does not come back: removal drops the key, whatever setting replaced.
    EXPECT_EQ(slurp(file), "[Desktop Entry]\nName=Sync\n");
}

TEST_F(CustomIconTest, DirectoryIconLeavesWhatIsNoPlainFileAlone) {
    const std::string file = (folder() / ".directory").string();
    write((root_ / "elsewhere").string(), "[Desktop Entry]\nName=not ours\n");
    fs::create_symlink((root_ / "elsewhere").string(), file);
    EXPECT_EQ(setDirectoryIcon(folder().string(), "/p.png").outcome, DirectoryIconEdit::LeftAlone);
    EXPECT_EQ(removeDirectoryIcon(folder().string()).outcome, DirectoryIconEdit::LeftAlone);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(slurp((root_ / "elsewhere").string()), "[Desktop Entry]\nName=not ours\n");

    fs::remove(file);
    // Opening a FIFO for reading normally waits for a writer, so code that opened it like a plain
    // file would hang here instead of failing.
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    EXPECT_EQ(setDirectoryIcon(folder().string(), "/p.png").outcome, DirectoryIconEdit::LeftAlone);
    EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);
}

// What is read and replaced is the file that was checked: a link or another file renamed over
// the name after the check is never read, and is not written over either.
TEST_F(CustomIconTest, AFolderFileIsReadAndReplacedOnlyAsChecked) {
    const fs::path file = folder() / ".directory";
    const fs::path secret = root_ / "secret.txt";
    write(file, "[Desktop Entry]\nName=Sync\n");
    write(secret, "the user's own secret\n");
    fs::permissions(secret, fs::perms(0600));
    // Both swaps put a new entry named planted into the root and leave the rename to the loop. The
    // copy is a regular file like the one that was checked, so the file type alone cannot tell the
    // two apart.
    const struct Swap {
        const char* name;
        std::function<void()> swap;
    } swaps[] = {
        {"a link to the secret", [&] { fs::create_symlink(secret, root_ / "planted"); }},
        {"a copy of the secret", [&] { write(root_ / "planted", slurp(secret.string())); }},
    };
    for (const auto& s : swaps) {
        SCOPED_TRACE(s.name);
        // open reports through this argument why it returned nothing.
        FolderFileEdit refusal{FolderFileEdit::Failed, {}};
        const auto checked = FolderFile::open(file.string(), 1024, refusal);
        ASSERT_TRUE(checked);
        s.swap();
        // The rename exchanges the name in one step. The object still stands for the file it
        // opened, while the path now leads to the planted one.
        fs::rename(root_ / "planted", file);
        EXPECT_EQ(checked->content(), "[Desktop Entry]\nName=Sync\n");
        // Replacing and removing both act on the name, which now belongs to another file, so both
        // have to step back.
        EXPECT_EQ(checked->replace("[Desktop Entry]\nIcon=/p.png\n").outcome,
                  FolderFileEdit::LeftAlone);
        EXPECT_EQ(checked->remove().outcome, FolderFileEdit::LeftAlone);
        EXPECT_EQ(slurp(file.string()), "the user's own secret\n");
        EXPECT_EQ(slurp(secret.string()), "the user's own secret\n");
        // After the first round the name is a link. Writing without removing it first would go
        // through the link into the secret and spoil the second round.
        fs::remove(file);
        write(file, "[Desktop Entry]\nName=Sync\n");
    }

    // Unswapped, the edit goes through, and a link planted where nothing was is replaced.
    FolderFileEdit refusal{FolderFileEdit::Failed, {}};
    auto checked = FolderFile::open(file.string(), 1024, refusal);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->replace("[Desktop Entry]\n").outcome, FolderFileEdit::Written);
    EXPECT_EQ(slurp(file.string()), "[Desktop Entry]\n");
}

TEST_F(CustomIconTest, AFolderFileLargerThanItsLimitIsLeftAlone) {
    const fs::path file = folder() / ".directory";
    write(file, "");
    fs::resize_file(file, std::uintmax_t(1) << 40); // sparse: claims a terabyte
    FolderFileEdit refusal{FolderFileEdit::Failed, {}};
    EXPECT_FALSE(FolderFile::open(file.string(), 1 << 20, refusal));
    EXPECT_EQ(refusal.outcome, FolderFileEdit::LeftAlone);
    EXPECT_NE(refusal.detail.find("larger than"), std::string::npos) << refusal.detail;
    EXPECT_EQ(setDirectoryIcon(folder().string(), "/p.png").outcome, DirectoryIconEdit::LeftAlone);
    EXPECT_EQ(fs::file_size(file), std::uintmax_t(1) << 40);

    // Writing cuts the file to zero first, so the terabyte is gone. The sizes 1025 and 1024 lie on
    // either side of the limit, which itself still passes.
    write(file, std::string(1025, 'x'));
    EXPECT_FALSE(FolderFile::open(file.string(), 1024, refusal));
    EXPECT_EQ(refusal.outcome, FolderFileEdit::LeftAlone);
    write(file, std::string(1024, 'x'));
    EXPECT_TRUE(FolderFile::open(file.string(), 1024, refusal));
}

// The icon file's line goes into .hidden and out again; every other line stays byte for byte.
TEST_F(CustomIconTest, HiddenListTakesTheIconFileInAndOut) {
    const fs::path file = folder() / ".hidden";
    // listed is the content after hiding, and after the content once the name is taken out again.
    // The way back is no exact undo: drafts keeps the line feed it gained, a line the user already
    // had goes as well, and an empty file disappears.
    struct Case {
        const char* name;
        std::optional<std::string> before; // nullopt: no file
        std::string listed;
        std::optional<std::string> after; // the line taken out again; nullopt: no file
    };
    // In these strings the carriage return belongs to the file name and only the line feed ends
    // the line. Reading the pair as a Windows line ending would lose the last character of the
    // name.
    const Case cases[] = {
        {"no file", std::nullopt, "Icon\r\n", std::nullopt},
        {"the user's names", "drafts\n.git\n", "drafts\n.git\nIcon\r\n", "drafts\n.git\n"},
        {"a last line without a line feed", "drafts", "drafts\nIcon\r\n", "drafts\n"},
        {"already listed", "Icon\r\ndrafts\n", "Icon\r\ndrafts\n", "drafts\n"},
        // A file the line alone held goes with it, an empty one the user had too.
        {"an empty file", "", "Icon\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.before)
            write(file, *c.before);
        const auto added = hideInFolder(folder().string(), kIconFileName);
        // The two are equal only in the case that is already listed. An empty optional equals no
        // string, so a missing file counts as Written.
        EXPECT_EQ(added.outcome,
                  c.before == c.listed ? FolderFileEdit::Unchanged : FolderFileEdit::Written);
        EXPECT_EQ(slurp(file.string()), c.listed);
        ASSERT_EQ(unhideInFolder(folder().string(), kIconFileName).outcome,
                  FolderFileEdit::Written);
        EXPECT_EQ(fs::exists(file), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(slurp(file.string()), *c.after);
        }
        // Nothing is left to take out, and a file that is gone by now counts as Unchanged too, not
        // as an error.
        EXPECT_EQ(unhideInFolder(folder().string(), kIconFileName).outcome,
                  FolderFileEdit::Unchanged);
    }

    // A list that is a link, or read-only, is left alone.
    write(root_ / "elsewhere", "mine\n");
    fs::create_symlink(root_ / "elsewhere", file);
    EXPECT_EQ(hideInFolder(folder().string(), kIconFileName).outcome, FolderFileEdit::LeftAlone);
    EXPECT_EQ(slurp((root_ / "elsewhere").string()), "mine\n");
    fs::remove(file);
    write(file, "mine\n");
    fs::permissions(file, fs::perms(0444));
    // Permission bits do not hold root back, so the read-only check is limited to other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(hideInFolder(folder().string(), kIconFileName).outcome,
                  FolderFileEdit::LeftAlone);
        EXPECT_EQ(slurp(file.string()), "mine\n");
    }
}

TEST(ResourceForkFormat, WritesWhatAnIndependentReaderReadsBack) {
    ResourceFork fork;
    fork.put({0x49434E23, 128, std::string("first"), 0, "ICN# data"});
    fork.put({0x69636E73, -16455, std::nullopt, 0x08, familyBytes()});
    fork.put({0x49434E23, 129, std::nullopt, 0, ""});
    // The same type and id as the first call, so this one takes its place, name and data included:
    // four calls leave three resources.
    fork.put({0x49434E23, 128, std::string("renamed"), 0, "replaced"});
    const auto bytes = fork.serialize();
    ASSERT_TRUE(bytes);
    const auto read = readResourceFork(*bytes);
    ASSERT_TRUE(read);
    // The fork lists references by type, so the two ICN# resources stand together although icns
    // was put between them.
    ASSERT_EQ(read->resources.size(), 3u);
    EXPECT_EQ(read->resources[0].type, "ICN#");
    EXPECT_EQ(read->resources[0].name, "renamed");
    EXPECT_EQ(read->resources[0].data, "replaced");
    EXPECT_EQ(read->resources[1].type, "ICN#");
    EXPECT_EQ(read->resources[1].id, 129);
    EXPECT_FALSE(read->resources[1].name);
    EXPECT_EQ(read->resources[2].type, "icns");
    EXPECT_EQ(read->resources[2].attributes, 0x08);
    EXPECT_EQ(read->resources[2].data, familyBytes());

    const auto again = ResourceFork::parse(*bytes);
    ASSERT_TRUE(again);
    // Comparing bytes after a second round also covers what the reader does not report, such as
    // the order and position of the parts.
    EXPECT_EQ(again->serialize(), bytes);
}

TEST(ResourceForkFormat, RejectsForksThatPointOutsideThemselves) {
    ResourceFork fork;
    fork.put({0x69636E73, -16455, std::string("name"), 0, "data"});
    const std::string good = *fork.serialize();
    // Bytes 4 to 7 of the fork hold the map's offset, and the patches below count from there. The
    // type list offset is at 24, the first type at 30 with its count at 34, and the first
    // reference at 38, with the name offset 2 bytes and the data offset 5 bytes into it.
    const std::size_t map = u(good, 4, 4);
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // The first case is shorter than the 16-byte header, and the second lacks the map's last byte.
    // The others keep the full length and damage one field.
    const std::string cases[] = {
        good.substr(0, 10),
        good.substr(0, good.size() - 1),
        patched(4, be32(0xFFFFFF00)),                              // map beyond the end
        patched(8, be32(0xFFFF)),                                  // data beyond the end
        patched(map + 24, "\xFF\xF0"),                             // type list beyond the map
        patched(map + 34, "\x12\x34"),                             // thousands of references
        patched(map + 30 + 8 + 5, std::string("\x00\xFF\xFF", 3)), // data offset beyond the data
        patched(map + 30 + 8 + 2, "\x7F\x00"),                     // name beyond the map
        patched(256, be32(0x7FFFFFFF)),                            // data length beyond the data
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(ResourceFork::parse(cases[i])) << "case " << i;
}

TEST(AppleDoubleFormat, RejectsWhatIsNoAppleDoubleFile) {
    const std::string good = *AppleDouble::make(FinderInfo(), std::nullopt);
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // The patched positions follow the layout: the signature at 0, the version at 4, the entry
    // count at 24, then 12 bytes an entry from 26. So 30 is the first entry's offset and 46 the
    // second one's length.
    const std::string cases[] = {
        "",
        good.substr(0, 20),
        patched(0, be32(0x00051600)),      // AppleSingle
        patched(4, be32(0x00010000)),      // version 1
        patched(24, std::string(2, '\0')), // no entries
        patched(24, "\x01\x00"),           // more entries than the file holds
        patched(30, be32(0xFFFFF000)),     // entry beyond the end
        patched(46, be32(0x1000)),         // entry length beyond the end
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(AppleDouble::parse(cases[i])) << "case " << i;
    // The unpatched file parses, so the refusals above are due to the damage and not to the file
    // they start from.
    EXPECT_TRUE(AppleDouble::parse(good));
}

TEST(AppleDoubleFormat, EditsNeverWriteOverTheHeaderOrTheEntryTable) {
    // A hand-made sidecar whose Finder-information entry points back into the entry table
    // (or the header): setting the information there would garble the file's own layout.
    const std::string good = *AppleDouble::make(FinderInfo(), std::nullopt);
    const auto info = FinderInfo::forFile(0x69636F6E, 0x4D414353, 0x4000);
    // With two entries the table ends at 50, and all four offsets lie below that. From 0 and 8 the
    // 32 bytes run over both header and table, from 26 and 40 over the table.
    for (const std::uint32_t offset : {0u, 8u, 26u, 40u}) {
        std::string b = good;
        b.replace(30, 4, be32(offset));
        auto file = AppleDouble::parse(b);
        ASSERT_TRUE(file) << offset;
        // Such a file still parses, because the entry lies within it. It is the edit that has to
        // refuse, and to do so before changing a byte.
        EXPECT_FALSE(file->setFinderInfo(info)) << offset;
        EXPECT_EQ(file->bytes(), b) << offset;
        EXPECT_TRUE(AppleDouble::parse(file->bytes())) << offset;
    }
    // ... or into the resource fork's bytes.
    std::string overFork = good;
    // Offset and length are replaced together. From 0xEE2 - 16, half of the 32 bytes lie before
    // the fork and the other half cover its 16-byte header.
    overFork.replace(30, 8, be32(0xEE2 - 16) + be32(32));
    auto file = AppleDouble::parse(overFork);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->setFinderInfo(info));
    EXPECT_EQ(file->bytes(), overFork);
    // The same information is accepted where the entry lies in its usual place, so the refusals
    // above come from the position alone.
    EXPECT_TRUE(AppleDouble::parse(good)->setFinderInfo(info)) << "a Mac-made sidecar";
}
