/*
 * Checks how folder paths, file URLs and the lines of a bookmarks file turn into one another, and
 * how a list of favourites edits that file on disk. The URL and display name tests are tables of
 * input and expected output and need no files. The tests that edit a file write its exact bytes,
 * open a list on it, insert or remove entries, then compare the whole file again, so lines the
 * edit should not touch are checked too. Removals go through items taken from a snapshot, which
 * must stay usable while the file changes underneath.
 */
#include "platform/places/BookmarkLines.h"
#include "platform/places/FavoritesList.h"
#include "platform/places/FileUrl.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace platform::places;

namespace {

// Gives each test its own scratch folder, root_, created before the test body and deleted with its
// contents afterwards. The tests reach it through file().
class BookmarksFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep tests apart when several processes run
        // them at once in the shared temp folder.
        root_ = fs::temp_directory_path() /
                ("places_test." + std::to_string(::getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder of the same name, and its files
        // would change what the tests see.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string file(const std::string& name) const { return (root_ / name).string(); }
    static void write(const std::string& path, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the bytes are
        // on disk before the next call reads them. Old content is truncated, and binary mode keeps
        // line feeds exact.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Returns an empty string for a missing file as well as for an empty one, which is why the
    // deletion cases ask fs::exists first.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root_;
};

} // namespace

// Non-ASCII bytes are escaped one by one with upper-case hex digits, so the two bytes of an
// accented e become %C3%A9. Trailing slashes are dropped, except that the root stays a single
// slash.
TEST(FileUrl, EncodesPathsLikeGtk) {
    const std::pair<std::string, std::string> cases[] = {
        {"/Users/Shared/Skelvane", "file:///Users/Shared/Skelvane"},
        {"/Users/Shared/My Sync", "file:///Users/Shared/My%20Sync"},
        {"/home/u/Caf\xC3\xA9", "file:///home/u/Caf%C3%A9"},
        {"/a/100%/#1?x", "file:///a/100%25/%231%3Fx"},
        {"/a/!$&'()*+,-.:=@_~", "file:///a/!$&'()*+,-.:=@_~"},
        {"/a/\"<>[]\\^`{|};", "file:///a/%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D%3B"},
        {"/a/b/", "file:///a/b"},
        {"/a/b//", "file:///a/b"},
        {"/", "file:///"},
    };
    for (const auto& [path, url] : cases)
        EXPECT_EQ(fileUrlForPath(path), url) << path;
}

// The encoder makes a relative path absolute, so decoding gives the working folder joined with it,
// and the space survives the trip.
TEST(FileUrl, RelativePathsStartAtTheWorkingFolder) {
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(pathForFileUrl(fileUrlForPath("sub dir/x")), cwd + "/sub dir/x");
}

// Decoding is looser than encoding: lower-case hex, an upper-case scheme, a raw space and the host
// localhost are all accepted. An escaped slash or NUL gives no path, since the decoded byte could
// not be part of a file name. Cut-off escapes such as %4, queries, fragments and other hosts are
// refused as well.
TEST(FileUrl, ResolvesOnlyCleanLocalFileUrls) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file:///Users/Shared/My%20Sync", "/Users/Shared/My Sync"},
        {"file:///home/u/Caf%c3%a9", "/home/u/Caf\xC3\xA9"},
        {"file://localhost/srv/data", "/srv/data"},
        {"FILE:///srv/data/", "/srv/data"},
        {"file:///", "/"},
        {"file:///a/b c", "/a/b c"},
        {"file://otherhost/srv/data", std::nullopt},
        {"sftp://host/srv/data", std::nullopt},
        {"file:/srv/data", std::nullopt},
        {"file:srv/data", std::nullopt},
        {"file://", std::nullopt},
        {"file:///a%2Fb", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:///a%zzb", std::nullopt},
        {"file:///a%4", std::nullopt},
        {"file:///a%", std::nullopt},
        {"file:///a?b", std::nullopt},
        {"file:///a#b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(pathForFileUrl(url), path) << url;
}

TEST(FileUrl, EveryByteSurvivesTheRoundTrip) {
    std::string all = "/";
    // NUL cannot occur in a path, so counting starts at 1. The slash is left out as it separates
    // components; the string ends in byte 0xFF, so no trailing slash is there to be dropped.
    for (int c = 1; c < 256; ++c)
        if (c != '/')
            all += static_cast<char>(c);
    for (const std::string& path : {all, std::string("/x/\xFF\xFE not utf-8"), std::string("/")})
        EXPECT_EQ(pathForFileUrl(fileUrlForPath(path)), path);
}

// The first space ends the URL and the rest is the label, so "Skelvane Work files" gives the label
// "Work files". Without a label the name is the decoded last component, then the host, then "/". A
// name is expected even where resolve() yields no path, as with a%2Fb, which shows as "a/b".
TEST(FavoriteItem, DisplayNameAndResolution) {
    struct Case {
        std::string line;
        std::string name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///Users/Shared/My%20Sync", "My Sync", "/Users/Shared/My Sync"},
        {"file:///Users/Shared/Skelvane Work files", "Work files", "/Users/Shared/Skelvane"},
        {"file:///Users/Shared/Skelvane/", "Skelvane", "/Users/Shared/Skelvane"},
        {"file:///Users/u/Downloads AirDrop", "AirDrop", "/Users/u/Downloads"},
        {"sftp://host.example/srv/backups Backups", "Backups", std::nullopt},
        {"sftp://host.example/srv/backups", "backups", std::nullopt},
        {"sftp://host.example", "host.example", std::nullopt},
        {"file:///", "/", "/"},
        {"file:///a%2Fb", "a/b", std::nullopt},
        {"recent:///", "/", std::nullopt},
    };
    for (const auto& c : cases) {
        const FavoriteItem item(c.line, 0);
        EXPECT_EQ(item.displayName(), c.name) << c.line;
        EXPECT_EQ(item.resolve(), c.path) << c.line;
    }
}

TEST_F(BookmarksFile, BookmarksFileFollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv calls below may invalidate the pointer getenv returned. Afterwards
    // the pointer only tells whether the variable was set at all.
    const std::string saved = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/someone", 1);

    ::setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    EXPECT_EQ(bookmarksFilePath(), "/xdg/conf/gtk-3.0/bookmarks");
    ::setenv("XDG_CONFIG_HOME", "relative/conf", 1);
    // A relative or empty XDG_CONFIG_HOME counts as unset, so the path falls back to .config under
    // HOME.
    EXPECT_EQ(bookmarksFilePath(), "/home/someone/.config/gtk-3.0/bookmarks");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(bookmarksFilePath(), "/home/someone/.config/gtk-3.0/bookmarks");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(bookmarksFilePath(), "/home/someone/.config/gtk-3.0/bookmarks");

    // The environment belongs to the whole process, so later tests would see these values. The
    // checks above use EXPECT, which carries on after a failure, so this restore is still reached.
    oldXdg ? (void)::setenv("XDG_CONFIG_HOME", saved.c_str(), 1)
           : (void)::unsetenv("XDG_CONFIG_HOME");
    oldHome ? (void)::setenv("HOME", savedHome.c_str(), 1) : (void)::unsetenv("HOME");
}

TEST_F(BookmarksFile, InsertCreatesTheFileAndItsFolder) {
    const std::string path = file("config/gtk-3.0/bookmarks");
    auto list = FavoritesList::open(path);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->snapshot().empty());
    EXPECT_TRUE(list->insertLast("file:///Users/Shared/Skelvane"));
    EXPECT_EQ(read(path), "file:///Users/Shared/Skelvane\n");
    // The folder made on the way must be open to its owner alone. The mask leaves just the nine
    // read, write and execute bits to compare.
    EXPECT_EQ(fs::status(file("config/gtk-3.0")).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

// Adding then removing leaves no bookmarks file where there was none: a file the removal
// leaves holding nothing at all goes; one holding anything else stays, and a link stays a link.
TEST_F(BookmarksFile, ARemovalThatLeavesNothingAtAllDeletesTheFile) {
    const std::string path = file("bookmarks");
    struct Case {
        const char* name;
        std::optional<std::string> before; // nullopt: no file
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"an empty file", "", std::nullopt},
        {"the user's entries", "file:///a\n", "file:///a\n"},
        {"a blank line", "\n", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left; removing a file that does not exist is not an error
        // here.
        fs::remove(path);
        if (c.before)
            write(path, *c.before);
        auto list = FavoritesList::open(path);
        ASSERT_TRUE(list);
        ASSERT_TRUE(list->insertLast("file:///Users/Shared/Skelvane"));
        auto items = list->snapshot();
        ASSERT_FALSE(items.empty());
        // insertLast puts the new entry at the end, so back() is the one just added and the user's
        // own entries are not touched.
        ASSERT_TRUE(list->remove(items.back()));
        EXPECT_EQ(fs::exists(path), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(read(path), *c.after);
        }
    }

    // Through a link the rule differs: the target is emptied rather than the link deleted, even
    // though nothing is left.
    const std::string target = file("dotfiles-bookmarks");
    fs::remove(path);
    write(target, "file:///Users/Shared/Skelvane\n");
    fs::create_symlink(target, path);
    auto list = FavoritesList::open(path);
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->remove(list->snapshot().front()));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read(target), "");
}

TEST_F(BookmarksFile, InsertKeepsOtherLinesAndMovesAnExistingEntryToTheEnd) {
    const std::string path = file("bookmarks");
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        // appended, everything else byte for byte
        {"sftp://host/srv Backups\n\nfile:///home/u/Docs\n",
         "sftp://host/srv Backups\n\nfile:///home/u/Docs\nfile:///Users/Shared/Skelvane\n"},
        // a last line without its line feed is kept as a line
        {"file:///home/u/Docs", "file:///home/u/Docs\nfile:///Users/Shared/Skelvane\n"},
        // already there: the first entry moved with its label, later ones (also spelled
        // differently, with labels of their own) left where they are
        {"file:///Users/Shared/Skelvane Sync\nfile:///a\nfile:///Users/Shared/%53kelvane\n"
         "file:///Users/Shared/Skelvane Work\n",
         "file:///a\nfile:///Users/Shared/%53kelvane\nfile:///Users/Shared/Skelvane Work\n"
         "file:///Users/Shared/Skelvane Sync\n"},
        // already last: nothing changes
        {"file:///a\nfile:///Users/Shared/Skelvane\n",
         "file:///a\nfile:///Users/Shared/Skelvane\n"},
    };
    for (const auto& c : cases) {
        write(path, c.before);
        auto list = FavoritesList::open(path);
        ASSERT_TRUE(list);
        // The inserted URL has no label, yet in the third case the moved line keeps " Sync": the
        // existing line is moved, not replaced. Entries match by the folder they resolve to, and
        // %53 decodes to S.
        EXPECT_TRUE(list->insertLast("file:///Users/Shared/Skelvane"));
        EXPECT_EQ(read(path), c.after) << c.before;
    }
}

TEST_F(BookmarksFile, ABookmarksFileThatIsALinkStaysALink) {
    fs::create_directories(file("dotfiles"));
    write(file("dotfiles/bookmarks"), "file:///a\n");
    // The target is relative, so it is resolved from the folder holding the link, not from the
    // working folder.
    fs::create_symlink("dotfiles/bookmarks", file("bookmarks"));
    auto list = FavoritesList::open(file("bookmarks"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->insertLast("file:///Users/Shared/Skelvane"));
    EXPECT_TRUE(list->remove(list->snapshot().front()));
    EXPECT_TRUE(fs::is_symlink(file("bookmarks")));
    EXPECT_EQ(read(file("dotfiles/bookmarks")), "file:///Users/Shared/Skelvane\n");
}

TEST_F(BookmarksFile, RemoveTakesOutExactlyTheEntryHanded) {
    const std::string path = file("bookmarks");
    write(path, "file:///a\nfile:///b Bee\n\nfile:///a\nfile:///c\n");
    auto list = FavoritesList::open(path);
    ASSERT_TRUE(list);
    const auto items = list->snapshot();
    // Five lines give four items, because the blank line is not an entry: 0 is a, 1 is b, 2 is the
    // second a, 3 is c.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].displayName(), "Bee");

    // The second of two identical lines goes, not the first.
    EXPECT_TRUE(list->remove(items[2]));
    EXPECT_EQ(read(path), "file:///a\nfile:///b Bee\n\nfile:///c\n");
    EXPECT_FALSE(list->remove(items[2]));

    // An entry someone else added meanwhile stays; the snapshot's entries are still found.
    write(path, "file:///new\n" + read(path));
    // The new first line pushed every entry down by one, so a remembered line position alone would
    // hit the wrong line.
    EXPECT_TRUE(list->remove(items[0]));
    EXPECT_TRUE(list->remove(items[3]));
    EXPECT_EQ(read(path), "file:///new\nfile:///b Bee\n\n");

    // An entry no longer in the file is not found, and the file is left alone.
    write(path, "file:///new\n");
    EXPECT_FALSE(list->remove(items[1]));
    EXPECT_EQ(read(path), "file:///new\n");
}

TEST_F(BookmarksFile, BothTwinsCanBeRemovedFromOneSnapshot) {
    const std::string path = file("bookmarks");
    write(path, "file:///a\nfile:///b\nfile:///a\n");
    auto list = FavoritesList::open(path);
    ASSERT_TRUE(list);
    const auto items = list->snapshot();
    EXPECT_TRUE(list->remove(items[0]));
    // Removing the first twin moved this one from the third line to the second, and it must still
    // be found.
    EXPECT_TRUE(list->remove(items[2]));
    EXPECT_EQ(read(path), "file:///b\n");
}

// A folder stands where the file should be, so opening fails. A missing file is different: it
// opens as an empty list, which lets a first insert create it.
TEST_F(BookmarksFile, AListThatCannotBeReadDoesNotOpen) {
    fs::create_directories(file("bookmarks"));
    EXPECT_FALSE(FavoritesList::open(file("bookmarks")));
    EXPECT_TRUE(FavoritesList::open(file("missing")));
}
