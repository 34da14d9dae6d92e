// The verb run of the real CorrimontMenulet, as an ordinary user in the sandbox, against
// broken files: the file manager's preferences truncated, of the wrong types, a folder in
// their place or unreadable; the bookmarks file unreadable or a folder; KDE's places file
// broken, a .directory read-only or a link. The broken file is left exactly as it was, the
// file manager is not restarted for it, and the rest of the run still does its work.
// Settings kept as links are written through them.
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/Parse.h"
#include "tests/support/SandboxTest.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Serves as user id and group id alike: chownTree and verbAsUser pass this one number for both.
constexpr uid_t kUser = 1000;
const fs::path kHome = "/Users/tester";
const std::string kFolder = "/Users/Shared/Skelvane";
const std::string kFolderEntry = "file:///Users/Shared/Skelvane";
const fs::path kPrefs = kHome / "Library/Preferences/com.apple.finder.plist";
const fs::path kBookmarks = kHome / ".config/gtk-3.0/bookmarks";
// The stub killall from prepareMachine appends one line per call here. A missing file therefore
// means that the file manager was not restarted.
const std::string kKillallLog = "/tmp/killall.log";

// A path that is missing or is a folder reads as an empty string, so searches in it find nothing.
// The test process runs as root and can also read files that are closed to kUser.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new file, and any parent folder made for it, belongs to root until chownTree hands it over. An
// existing file keeps its owner and mode.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void chownTree(const fs::path& root) {
    // Uses lchown so that a link changes hands itself while its target keeps its owner. The walk
    // below does not descend through links to folders either.
    ASSERT_EQ(::lchown(root.c_str(), kUser, kUser), 0);
    if (!fs::is_directory(fs::symlink_status(root)))
        return;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(e.path().c_str(), kUser, kUser), 0);
    }
}

// Everything at path: type, owner, mode and content, recursively for a folder.
std::string describe(const fs::path& path) {
    struct stat st {};
    // Looks at a link itself and not at what it points to, so tests that plant a link describe its
    // target separately. The mode includes the type bits: a plain 0600 file prints as 100600.
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    std::ostringstream out;
    out << path.filename().string() << " uid " << st.st_uid << " mode " << std::oct << st.st_mode
        << std::dec;
    if (S_ISREG(st.st_mode)) {
        // The hash keeps failure messages short. It is compared with another one from the same
        // process, which is as far as std::hash promises equal values.
        out << " content " << std::hash<std::string>{}(read(path));
    } else if (S_ISDIR(st.st_mode)) {
        // A folder is iterated in no fixed order. Sorting by name makes two descriptions of an
        // unchanged folder equal.
        std::map<std::string, std::string> inside;
        for (const auto& e : fs::directory_iterator(path))
            inside[e.path().filename().string()] = describe(e.path());
        for (const auto& [name, what] : inside)
            out << " [" << what << "]";
    }
    return out.str();
}

std::string bigEndian(std::uint64_t value, std::size_t width) {
    std::string out(width, '\0');
    for (std::size_t i = 0; i < width; ++i)
        out[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A binary property list of the objects laid out in body at the given offsets, references one
// byte wide, the top object first.
std::string binaryPlist(std::string body, const std::vector<std::size_t>& offsets) {
    const std::size_t table = body.size();
    for (const auto offset : offsets)
        body += bigEndian(offset, 4);
    return body + std::string(6, '\0') + "\x04\x01" + bigEndian(offsets.size(), 8) +
           bigEndian(0, 8) + bigEndian(table, 8);
}

// An array whose count follows its marker as a four-byte integer.
std::string arrayHeader(std::uint64_t count) {
    return "\xAF\x12" + bigEndian(count, 4);
}

std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// A sound toolbar with a back and a search item but none for the synced folder, so
// "com.apple.finder.loc " turns up in the file just after the verb run has added one.
std::string currentLayout() {
    return xmlPlist("<dict><key>ShowPathbar</key><true/>"
                    "<key>NSToolbar Configuration Browser</key><dict>"
                    "<key>TB Item Identifiers</key><array><string>com.apple.finder.BACK</string>"
                    "<string>com.apple.finder.SRCH</string></array></dict></dict>");
}

// The XML must parse, as currentLayout() does. The parse result stays in a local while its tree is
// turned into bytes.
std::string binaryOf(const std::string& xml) {
    const auto parsed = platform::plist::parse(xml);
    return platform::plist::toBinary(parsed.tree.root()).bytes;
}

// The machine the verb run finds: a user's home and synced folder owned by the user, a
// system version choosing the layout, and a killall that only notes its arguments.
void prepareMachine(const std::string& productVersion) {
    // Replaces the sandbox's killall. Each call becomes one line of its arguments, such as "-HUP
    // Finder", which the tests compare literally.
    write("/usr/bin/killall", "#!/bin/sh\necho \"$@\" >> " + kKillallLog + "\n");
    fs::permissions("/usr/bin/killall", fs::perms(0755));
    fs::remove(kKillallLog);
    write("/System/Library/CoreServices/SystemVersion.plist",
          xmlPlist("<dict><key>ProductName</key><string>Mac OS X</string>"
                   "<key>ProductVersion</key><string>" +
                   productVersion + "</string></dict>"));
    // Clears what the previous case planted, which may be a folder or a link where the next case
    // wants a file. Anything a test plants under /Users must therefore come after this call.
    fs::remove_all("/Users");
    fs::create_directories(kPrefs.parent_path());
    fs::create_directories(kBookmarks.parent_path());
    // The folders above were made by root; without this the user could not create or replace
    // settings in them. The folder for KDE's places is not among them, so tests that need it
    // writable hand over the home again.
    chownTree(kHome);
    fs::create_directories(kFolder);
    write(kFolder + "/report.txt", "numbers");
    // Hands over the synced folder alone. Its parent /Users/Shared stays root's, which matters to
    // the test that makes that parent sticky.
    chownTree(kFolder);
}

struct Run {
    // The exit status, or 128 plus the signal number if a signal ended the program: SIGSEGV, 11,
    // gives 139.
    int status;
    // Standard output and standard error together, from this one run.
    std::string log;
};

// The real program as the user, with nothing but a home and a path in its environment; with a
// limit on its address space when addressSpace is given (not under AddressSanitizer, which
// reserves terabytes for itself).
Run verbAsUser(const std::string& verb, [[maybe_unused]] rlim_t addressSpace = RLIM_INFINITY) {
    const std::string logPath = "/tmp/verb.log";
    fs::remove(logPath);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            _exit(126);
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit limit{addressSpace, addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(125);
#endif
        std::string home = "HOME=" + kHome.string(), path = "PATH=/usr/bin:/bin";
        char* env[] = {home.data(), path.data(), nullptr};
        std::string program = MENULET_BIN, v = verb, folder = kFolder;
        char* argv[] = {program.data(), v.data(), folder.data(), nullptr};
        ::execve(program.c_str(), argv, env);
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read(logPath)};
}

bool bookmarked() {
    // The newline is part of the match so that a longer path with the same beginning, such as one
    // ending in Skelvane2, does not count as the folder's bookmark.
    return read(kBookmarks).find(kFolderEntry + "\n") != std::string::npos;
}

struct Broken {
    const char* what;
    std::string version; // the system's, choosing the layout
    // Puts the broken file at the given path. It runs after prepareMachine, which would otherwise
    // wipe it away.
    std::function<void(const fs::path&)> plant;
};

void plantFile(const fs::path& path, const std::string& bytes) {
    write(path, bytes);
    // Hands over the file itself; parent folders that write had to create remain root's.
    chownTree(path);
}

} // namespace

// Each case adds and then removes on the same machine, so the removal starts from the bookmark
// that the adding run left.
TEST(VerbRunFaults, BrokenFinderPreferencesAreLeftAloneAndTheSidebarStillGetsTheFolder) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        const std::string binary = binaryOf(currentLayout());
        // {"\u00e9\0b": "x"}: a key libplist would abort on.
        const std::string nulKey("bplist00\xd1\x01\x02\x63\x00\xe9\x00\x00\x00\x62\x51\x78\x08\x0b"
                                 "\x12\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00"
                                 "\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                 "\x14",
                                 55);
        // The cases go from files that cannot be parsed to sound files with a wrong type deeper
        // and deeper inside. Half of the binary lacks the trailer, which a binary property list
        // keeps in its last 32 bytes. Of the XML, the first 61 characters are the header and the
        // plist tag, so a cut at 120 leaves 59 of the body and ends inside the second key, at
        // "NSToolbar Configura".
        const Broken cases[] = {
            {"binary cut in half", "10.6.8",
             [&](const fs::path& p) { plantFile(p, binary.substr(0, binary.size() / 2)); }},
            {"XML cut short", "10.6.8",
             [&](const fs::path& p) { plantFile(p, currentLayout().substr(0, 120)); }},
            {"a text key libplist cannot hold", "10.6.8",
             [&](const fs::path& p) { plantFile(p, nulKey); }},
            {"root is an array", "10.6.8",
             [](const fs::path& p) {
                 plantFile(p, xmlPlist("<array><string>x</string></array>"));
             }},
            {"toolbar configuration is a text", "10.6.8",
             [](const fs::path& p) {
                 plantFile(p, xmlPlist("<dict><key>NSToolbar Configuration Browser</key>"
                                       "<string>compact</string></dict>"));
             }},
            {"identifiers are a dictionary", "10.6.8",
             [](const fs::path& p) {
                 plantFile(p, xmlPlist("<dict><key>NSToolbar Configuration Browser</key><dict>"
                                       "<key>TB Item Identifiers</key><dict><key>0</key>"
                                       "<string>com.apple.finder.BACK</string></dict>"
                                       "</dict></dict>"));
             }},
            {"legacy items are a text", "10.5.8",
             [](const fs::path& p) {
                 // Planted with 10.5.8 because the version chooses the layout: FXToolbarItems is
                 // the key that this case gives the wrong type.
                 plantFile(p,
                           xmlPlist("<dict><key>FXToolbarItems</key><string>BACK</string></dict>"));
             }},
            {"a folder in its place", "10.6.8",
             [](const fs::path& p) {
                 fs::create_directories(p);
                 write(p / "inside", "kept");
                 chownTree(p);
             }},
            {"unreadable to the user", "10.6.8",
             [&](const fs::path& p) {
                 write(p, binary);
                 // There is deliberately no chownTree here: the file stays root's with mode 0600,
                 // so the user cannot open it while describe still can.
                 fs::permissions(p, fs::perms(0600));
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            prepareMachine(c.version);
            c.plant(kPrefs);
            // Taken after planting and compared after both runs, so a change of owner, mode or
            // content by either one shows.
            const std::string before = describe(kPrefs);

            auto run = verbAsUser("addplaces");
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(describe(kPrefs), before);
            EXPECT_TRUE(bookmarked()) << run.log;
            // Unchanged preferences give no reason to restart the file manager, so the stub must
            // not have been called at all.
            EXPECT_FALSE(fs::exists(kKillallLog));

            run = verbAsUser("removeplaces");
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(describe(kPrefs), before);
            EXPECT_FALSE(bookmarked()) << run.log;
            EXPECT_FALSE(fs::exists(kKillallLog));
        }
    });
}

// The reverse of the test before: the preferences are sound and the bookmarks are broken, so here
// each run must change the toolbar and restart the file manager once.
TEST(VerbRunFaults, ABrokenBookmarksFileIsLeftAloneAndTheToolbarStillGetsTheFolder) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        const Broken cases[] = {
            {"unreadable to the user", "10.6.8",
             [](const fs::path& p) {
                 write(p, "file:///Users/tester/Music\n");
                 fs::permissions(p, fs::perms(0600));
             }},
            {"a folder in its place", "10.6.8",
             [](const fs::path& p) {
                 fs::create_directories(p);
                 write(p / "inside", "kept");
                 chownTree(p);
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            prepareMachine(c.version);
            plantFile(kPrefs, binaryOf(currentLayout()));
            c.plant(kBookmarks);
            const std::string before = describe(kBookmarks);

            auto run = verbAsUser("addplaces");
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(describe(kBookmarks), before);
            // The preferences are binary, but ASCII text is stored in them byte for byte, so a
            // plain search finds the item.
            EXPECT_NE(read(kPrefs).find("com.apple.finder.loc "), std::string::npos) << run.log;
            EXPECT_EQ(read(kKillallLog), "-HUP Finder\n");

            run = verbAsUser("removeplaces");
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(describe(kBookmarks), before);
            EXPECT_EQ(read(kPrefs).find("com.apple.finder.loc "), std::string::npos) << run.log;
            // The log is not cleared between the two runs, so the second line is the removal's
            // restart.
            EXPECT_EQ(read(kKillallLog), "-HUP Finder\n-HUP Finder\n");
        }
    });
}

namespace {

const fs::path kPlaces = kHome / ".local/share/user-places.xbel";
const std::string kPlacesXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel>\n<xbel "
    "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
    " <bookmark href=\"file:///Users/tester\">\n  <title>Home</title>\n </bookmark>\n</xbel>\n";

std::size_t count(const std::string& text, const std::string& part) {
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// Dotfile managers keep settings as links into a repository of their own: every write of the
// verb run goes through the link, which stays a link.
TEST(VerbRunFaults, SettingsKeptAsLinksStayLinks) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        prepareMachine("10.6.8");
        const fs::path dotfiles = kHome / "dotfiles";
        const std::pair<fs::path, std::string> settings[] = {
            {kPrefs, binaryOf(currentLayout())},
            {kBookmarks, "file:///Users/tester/Music\n"},
            {kPlaces, kPlacesXml},
        };
        for (const auto& [path, bytes] : settings) {
            write(dotfiles / path.filename(), bytes);
            fs::create_directories(path.parent_path());
            // The link is relative to the folder it lies in: for the preferences, two levels up
            // and down again, "../../dotfiles/com.apple.finder.plist". The parent folder has to
            // exist before the link can be made.
            fs::create_symlink(fs::relative(dotfiles / path.filename(), path.parent_path()), path);
        }
        // Comes after the loop so that it covers the files, the links themselves and the new
        // folder for KDE's places, all of which root has just made.
        chownTree(kHome);

        auto run = verbAsUser("addplaces");
        EXPECT_EQ(run.status, 0) << run.log;
        for (const auto& [path, bytes] : settings) {
            EXPECT_TRUE(fs::is_symlink(path)) << path;
            // Reads the file in the repository and not the link. A run that replaced the link with
            // a new file would leave these bytes as they were.
            EXPECT_NE(read(dotfiles / path.filename()), bytes) << path << " not written through";
        }
        EXPECT_NE(read(dotfiles / kPrefs.filename()).find("com.apple.finder.loc "),
                  std::string::npos);
        EXPECT_NE(read(dotfiles / kPlaces.filename()).find(kFolderEntry), std::string::npos);
        EXPECT_EQ(count(run.log, "no session bus"), 1u) << run.log;

        run = verbAsUser("removeplaces");
        EXPECT_EQ(run.status, 0) << run.log;
        for (const auto& [path, bytes] : settings)
            EXPECT_TRUE(fs::is_symlink(path)) << path;
        // Adding and removing must cancel out to the byte for the two text files. The preferences
        // are not compared this way.
        EXPECT_EQ(read(dotfiles / kBookmarks.filename()), "file:///Users/tester/Music\n");
        EXPECT_EQ(read(dotfiles / kPlaces.filename()), kPlacesXml);
        // None of the three settings has a name that begins with a dot, so such a name here would
        // be a temporary file from writing through the link.
        for (const auto& e : fs::directory_iterator(kHome / "dotfiles"))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    });
}

// KDE's files the verb run may not change: each is left exactly as it was, with a line in the
// log, and the rest of the run still does its work.
TEST(VerbRunFaults, KdeFilesItMayNotChangeAreLeftAloneAndTheRestIsDone) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        struct Case {
            const char* what;
            fs::path file;
            // Takes no path, unlike Broken::plant, because the link cases plant two things: the
            // link and the file it points to.
            std::function<void()> plant;
            const char* logged;
        };
        const fs::path directory = fs::path(kFolder) / ".directory";
        const fs::path hidden = fs::path(kFolder) / ".hidden";
        // The places file is cut by 9 bytes, which takes "</xbel>" and the newline on each side of
        // it, so the root element is never closed.
        const Case cases[] = {
            {"a places file that does not parse", kPlaces,
             [] { plantFile(kPlaces, kPlacesXml.substr(0, kPlacesXml.size() - 9)); },
             "KDE places left unchanged"},
            {"a places file of another kind", kPlaces,
             [] { plantFile(kPlaces, "<?xml version=\"1.0\"?><plist/>\n"); },
             "KDE places left unchanged"},
            {"a read-only .directory", directory,
             [&] {
                 plantFile(directory, "[Dolphin]\nViewMode=1\n");
                 // The user owns both this file and its folder, so replacing it by a rename would
                 // succeed in spite of mode 0444. The test expects the program to respect the mode
                 // by itself.
                 fs::permissions(directory, fs::perms(0444));
             },
             "read-only"},
            {"a .directory that is a link elsewhere", directory,
             [&] {
                 plantFile(kHome / "notes", "[Desktop Entry]\nName=mine\n");
                 fs::create_symlink(kHome / "notes", directory);
                 // Makes the link the user's own, as its target already is. No ownership or
                 // permission then stops a write through it, and leaving it alone is up to the
                 // program.
                 ASSERT_EQ(::lchown(directory.c_str(), kUser, kUser), 0);
             },
             "symbolic link"},
            {"a read-only .hidden", hidden,
             [&] {
                 plantFile(hidden, "drafts\n");
                 fs::permissions(hidden, fs::perms(0444));
             },
             "read-only"},
            {"a .hidden that is a link elsewhere", hidden,
             [&] {
                 plantFile(kHome / "notes", "drafts\n");
                 fs::create_symlink(kHome / "notes", hidden);
                 ASSERT_EQ(::lchown(hidden.c_str(), kUser, kUser), 0);
             },
             "symbolic link"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            prepareMachine("10.6.8");
            plantFile(kPrefs, binaryOf(currentLayout()));
            c.plant();
            const std::string before = describe(c.file);
            // Guards the target of the link cases, since describe does not follow links. In the
            // other cases it is "missing" and has to stay so, as a run must not create it.
            const std::string notes = describe(kHome / "notes");

            auto run = verbAsUser("addplaces");
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(describe(c.file), before);
            EXPECT_EQ(describe(kHome / "notes"), notes);
            // Exactly one line per run: verbAsUser starts a new log each time, so earlier runs do
            // not add to the count.
            EXPECT_EQ(count(run.log, c.logged), 1u) << run.log;
            EXPECT_TRUE(bookmarked()) << run.log;
            EXPECT_NE(read(kPrefs).find("com.apple.finder.loc "), std::string::npos) << run.log;

            run = verbAsUser("removeplaces");
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(describe(c.file), before);
            EXPECT_EQ(describe(kHome / "notes"), notes);
            EXPECT_FALSE(bookmarked()) << run.log;
            EXPECT_EQ(read(kPrefs).find("com.apple.finder.loc "), std::string::npos) << run.log;
        }
    });
}

// Files that claim a terabyte (sparse, as another user's `truncate -s 1T` in a folder all may
// write makes them): each is left alone with a line in the log, and the other steps are done.
TEST(VerbRunFaults, HugeSparseFilesAreLeftAloneAndTheRestIsDone) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        // The cast comes before the shift because 2 to the power of 40 does not fit an int.
        const std::uintmax_t terabyte = std::uintmax_t(1) << 40;
        const fs::path sidecar = "/Users/Shared/._Skelvane";
        const struct Case {
            const char* what;
            fs::path file;
            uid_t owner;
        } cases[] = {
            {"the folder's sidecar, another user's", sidecar, kUser + 1},
            {"KDE's places", kPlaces, kUser},
            {"the GTK bookmarks", kBookmarks, kUser},
            {"the file manager's preferences", kPrefs, kUser},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            prepareMachine("10.6.8");
            // World-writable and sticky like /tmp. The folder is root's, so the user can neither
            // remove nor rename over the sidecar that another user owns there.
            fs::permissions("/Users/Shared", fs::perms(01777));
            if (c.file != kPrefs)
                plantFile(kPrefs, binaryOf(currentLayout()));
            if (c.file != kPlaces)
                plantFile(kPlaces, kPlacesXml);
            write(c.file, "");
            // Growing an empty file leaves a hole, so the claimed size takes up next to no space
            // on a file system with sparse files.
            fs::resize_file(c.file, terabyte);
            chownTree(kHome);
            // Has to follow chownTree, which covers the home alone: the sidecar lies outside it
            // and gets a different owner.
            ASSERT_EQ(::chown(c.file.c_str(), c.owner, c.owner), 0);

            for (const char* verb : {"addplaces", "removeplaces"}) {
                SCOPED_TRACE(verb);
                // One expectation serves both verbs: the folder's entry must be there after
                // addplaces and gone after removeplaces.
                const bool adding = std::string(verb) == "addplaces";
                const auto run = verbAsUser(verb);
                EXPECT_EQ(run.status, 0) << run.log;
                // Compares the size instead of calling describe, which would read the whole
                // terabyte to hash it.
                EXPECT_EQ(fs::file_size(c.file), terabyte);
                EXPECT_EQ(count(run.log, "larger than"), 1u) << run.log;
                // The huge file itself is skipped here and in the two checks below, because read
                // would try to load it into memory.
                if (c.file != kBookmarks) {
                    EXPECT_EQ(bookmarked(), adding) << run.log;
                }
                if (c.file != kPrefs) {
                    EXPECT_EQ(read(kPrefs).find("com.apple.finder.loc ") != std::string::npos,
                              adding)
                        << run.log;
                }
                if (c.file != kPlaces) {
                    EXPECT_EQ(read(kPlaces).find(kFolderEntry) != std::string::npos, adding)
                        << run.log;
                }
            }
        }
    });
}

// Preferences a few megabytes long that libplist would expand beyond memory: an array referring
// 1.9 million times to one 8 MiB bookmark (15 TB of copies), and 172 arrays laid over one
// another, each claiming 11.6 million references (each the next array first). Under a
// gigabyte of address space each is refused with its reason and left as it was, the run ends
// normally and the sidebar still gets the folder.
TEST(VerbRunFaults, PreferencesExpandingBeyondMemoryAreRefusedWithinAGigabyte) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        const std::size_t refs = 1'900'000, bookmark = 8 << 20;
        const std::string copies =
            binaryPlist("bplist00" + arrayHeader(refs) + std::string(refs, '\x01') + "\x4F\x13" +
                            bigEndian(bookmark, 8) + std::string(bookmark, 'B'),
                        {8, 8 + 6 + refs});

        const std::size_t arrays = 172, claimed = 11'600'000;
        std::string body = "bplist00";
        std::vector<std::size_t> offsets;
        for (std::size_t k = 0; k < arrays; ++k) {
            offsets.push_back(body.size());
            body += arrayHeader(claimed) + static_cast<char>(k + 1);
        }
        // The last array's references run to the end of the pool, all to an empty string.
        body += std::string(claimed - 1, static_cast<char>(arrays));
        offsets.push_back(body.size());
        const std::string overlaid = binaryPlist(body + "\x50", offsets);

        const struct Case {
            const char* what;
            const std::string& file;
            const char* reason;
        } cases[] = {
            {"one bookmark referred to 1.9 million times", copies,
             "binary property list expands to more than 256 MiB of data and text"},
            {"172 arrays laid over one another", overlaid,
             "binary property list expands to more than two million values"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            prepareMachine("10.6.8");
            plantFile(kPrefs, c.file);
            const std::string before = describe(kPrefs);
            const auto run = verbAsUser("addplaces", rlim_t{1} << 30);
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(count(run.log, c.reason), 1u) << run.log;
            EXPECT_EQ(describe(kPrefs), before);
            EXPECT_TRUE(bookmarked()) << run.log;
            EXPECT_FALSE(fs::exists(kKillallLog));
        }
    });
}

// Another user's .hidden and .directory in a folder all may write, planted as set-id programs
// the user may write: rewritten, they are the user's and must not run as the user for others.
TEST(VerbRunFaults, FolderFilesPlantedAsSetIdProgramsComeBackAsPlainFiles) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        prepareMachine("10.6.8");
        plantFile(kPrefs, binaryOf(currentLayout()));
        // Open to all without the sticky bit, so the user may replace files in it that belong to
        // someone else.
        fs::permissions(kFolder, fs::perms(0777));
        const std::pair<fs::path, std::string> planted[] = {
            {fs::path(kFolder) / ".hidden", "drafts\n"},
            {fs::path(kFolder) / ".directory", "[Dolphin]\nViewMode=1\n"},
        };
        for (const auto& [path, bytes] : planted) {
            write(path, bytes);
            ASSERT_EQ(::chown(path.c_str(), kUser + 1, kUser + 1), 0);
            // Set after chown, because Linux clears the set-id bits of an executable when its
            // owner changes. 06777 is set-user-id and set-group-id on top of read, write and
            // execute for all.
            ASSERT_EQ(::chmod(path.c_str(), 06777), 0);
        }

        const auto run = verbAsUser("addplaces");
        EXPECT_EQ(run.status, 0) << run.log;
        for (const auto& [path, bytes] : planted) {
            SCOPED_TRACE(path.filename().string());
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_NE(read(path), bytes) << "not rewritten: " << run.log;
            // An ordinary user cannot take over a file with chown, so this owner shows that a new
            // file took the place of the planted one.
            EXPECT_EQ(st.st_uid, kUser);
            // From 06777 the set-id and execute bits are gone, while read and write for all
            // remain: 0666. The mask 07777 keeps the set-id bits in the comparison.
            EXPECT_EQ(st.st_mode & 07777, 0666u) << std::oct << st.st_mode;
        }
    });
}
