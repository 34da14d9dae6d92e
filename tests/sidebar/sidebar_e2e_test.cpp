// The verb run of the real CorrimontMenulet, sidebar and folder icon side, in the sandbox:
// a copy of the agent's bundle, a user's home with its bookmarks file, the synced folder.
#include "tests/sidebar/DesktopEntryReader.h"
#include "tests/sidebar/SidecarReader.h"
#include "tests/support/SandboxTest.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using sidecar_reader::readAppleDouble;
using sidecar_reader::readResourceFork;
using sidecar_reader::slurp;

namespace {

const fs::path kBundle = "/opt/agent/CorrimontMenulet.app";
const fs::path kHome = "/Users/tester";
const std::string kFolder = "/Users/Shared/Skelvane";
const std::string kFolderUrl = "file:///Users/Shared/Skelvane";

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The agent's bundle as the build laid it out, copied to where the test may change it.
void installBundle(bool withIcon = true) {
    const fs::path built = fs::path(MENULET_BIN).parent_path().parent_path().parent_path();
    fs::create_directories(kBundle.parent_path());
    fs::copy(built, kBundle, fs::copy_options::recursive);
    if (!withIcon)
        fs::remove(kBundle / "Contents/Resources/corrimont.icns");
}

// Runs the copied agent with args and only the given environment (no display of any
// kind: a run that tried to show something could not). Returns its exit status.
int menulet(const std::vector<std::string>& args, const std::string& xdgConfigHome = "") {
    std::vector<std::string> env = {"HOME=" + kHome.string(), "PATH=/usr/bin:/bin"};
    if (!xdgConfigHome.empty())
        env.push_back("XDG_CONFIG_HOME=" + xdgConfigHome);
    const std::string program = (kBundle / "Contents/MacOS/CorrimontMenulet").string();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        ::execve(program.c_str(), cargv.data(), cenv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int add(const std::string& path, const std::string& xdg = "") {
    return menulet({"addplaces", path}, xdg);
}
int remove(const std::string& path, const std::string& xdg = "") {
    return menulet({"removeplaces", path}, xdg);
}

std::string defaultBookmarks() {
    return (kHome / ".config/gtk-3.0/bookmarks").string();
}

// Every file under root with its size and a digest of its content (short enough to show
// when two trees differ).
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto name = e.path().string();
        if (!e.is_regular_file()) {
            files[name] = "<dir>";
            continue;
        }
        const std::string content = slurp(name);
        files[name] = std::to_string(content.size()) + " bytes, digest " +
                      std::to_string(std::hash<std::string>{}(content));
    }
    return files;
}

void makeSyncedFolder(const std::string& path = kFolder) {
    fs::create_directories(path);
    write(fs::path(path) / "report.txt", "numbers");
}

// The folder carries the bundle's icon: the icon file, its sidecar holding the icon family,
// and the folder's custom-icon flag in the sidecar beside it.
void expectFolderIcon(const std::string& folder) {
    EXPECT_TRUE(fs::is_regular_file(folder + "/Icon\r"));
    const auto icon = readAppleDouble(slurp(folder + "/._Icon\r"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->finderInfo().substr(0, 10), std::string("iconMACS\x40\x00", 10));
    const auto fork = readResourceFork(icon->resourceFork());
    ASSERT_TRUE(fork);
    ASSERT_EQ(fork->resources.size(), 1u);
    EXPECT_EQ(fork->resources[0].type, "icns");
    EXPECT_EQ(fork->resources[0].id, -16455);
    EXPECT_EQ(fork->resources[0].data,
              slurp((kBundle / "Contents/Resources/corrimont.icns").string()));
    const fs::path f(folder);
    const auto own = readAppleDouble(slurp((f.parent_path() / ("._" + f.filename().string()))));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->finderFlags(), 0x0400);
}

void expectNoIconAnywhere(const fs::path& root) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto name = e.path().filename().string();
        EXPECT_TRUE(name != "Icon\r" && name.rfind("._", 0) != 0) << e.path();
    }
}

} // namespace

TEST(SidebarVerbRun, AddThenRemoveRestoresBookmarksAndFolder) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        installBundle();
        makeSyncedFolder();
        const std::string xdg = "/Users/tester/conf";
        const std::string bookmarks = xdg + "/gtk-3.0/bookmarks";
        const std::string before = "sftp://files.example/srv/backup Backup server\n"
                                   "file:///Users/tester/Downloads AirDrop\n"
                                   "file:///Users/tester/My%20Documents\n";
        write(bookmarks, before);
        const auto treeBefore = tree("/Users");

        ASSERT_EQ(add(kFolder, xdg), 0);
        EXPECT_EQ(slurp(bookmarks), before + kFolderUrl + "\n");
        expectFolderIcon(kFolder);
        EXPECT_EQ(slurp(kFolder + "/report.txt"), "numbers");

        ASSERT_EQ(add(kFolder, xdg), 0);
        EXPECT_EQ(slurp(bookmarks), before + kFolderUrl + "\n") << "adding twice makes no twin";
        expectFolderIcon(kFolder);

        ASSERT_EQ(remove(kFolder, xdg), 0);
        EXPECT_EQ(tree("/Users"), treeBefore);
        ASSERT_EQ(remove(kFolder, xdg), 0);
        EXPECT_EQ(tree("/Users"), treeBefore);
    });
}

TEST(SidebarVerbRun, BookmarksFileIsCreatedWhereTheUserKeepsIt) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        installBundle();
        makeSyncedFolder();
        fs::create_directories(kHome);
        const std::pair<std::string, std::string> cases[] = {
            {"", defaultBookmarks()},
            {"/Users/tester/xdg", "/Users/tester/xdg/gtk-3.0/bookmarks"},
            {"relative/xdg", defaultBookmarks()},
        };
        for (const auto& [xdg, file] : cases) {
            fs::remove_all(kHome);
            fs::create_directories(kHome);
            ASSERT_EQ(add(kFolder, xdg), 0);
            EXPECT_EQ(slurp(file), kFolderUrl + "\n") << xdg;
        }
    });
}

TEST(SidebarVerbRun, AccentedAndBlankPathsMatchInEitherUnicodeForm) {
    SKIP_UNLESS_SANDBOX();
    const std::string precomposed = "/Users/Shared/Caf\xC3\xA9 Sync";
    const std::string decomposed = "/Users/Shared/Cafe\xCC\x81 Sync";
    struct Case {
        std::string added, removed;
        bool gone;
    };
    const Case cases[] = {
        {precomposed, decomposed, true},
        {decomposed, precomposed, true},
        {precomposed, precomposed, true},
        {precomposed, "/Users/Shared/CAF\xC3\x89 Sync", false},
        {precomposed, "/Users/Shared/Caf\xC3\xA9%20Sync", false},
    };
    for (const auto& c : cases) {
        sandbox::runTest([&] {
            installBundle();
            makeSyncedFolder(c.added);
            write(defaultBookmarks(), "file:///Users/tester/Music\n");
            ASSERT_EQ(add(c.added), 0);
            const std::string added = slurp(defaultBookmarks());
            EXPECT_NE(added.find("Caf%C3%A9%20Sync\n") != std::string::npos,
                      added.find("Cafe%CC%81%20Sync\n") != std::string::npos)
                << added;
            expectFolderIcon(c.added);

            ASSERT_EQ(remove(c.removed), 0);
            EXPECT_EQ(slurp(defaultBookmarks()), c.gone ? "file:///Users/tester/Music\n" : added)
                << c.added << " removed as " << c.removed;
        });
    }
}

TEST(SidebarVerbRun, RemovesEveryEntryOfTheFolderExceptOneShownAsAirDrop) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        installBundle();
        makeSyncedFolder();
        ASSERT_EQ(add(kFolder), 0);
        write(defaultBookmarks(), "file:///Users/Shared/Skelvane\n"
                                  "file:///Users/Shared/Skelvane AirDrop\n"
                                  "sftp://host/Users/Shared/Skelvane\n"
                                  "file:///Users/Shared/Skelvane%2F\n"
                                  "file://localhost/Users/Shared/Skelvane/ Synced\n"
                                  "file:///Users/Shared/Skelvane Skelvane\n"
                                  "file:///x\n");
        ASSERT_EQ(remove(kFolder), 0);
        EXPECT_EQ(slurp(defaultBookmarks()), "file:///Users/Shared/Skelvane AirDrop\n"
                                             "sftp://host/Users/Shared/Skelvane\n"
                                             "file:///Users/Shared/Skelvane%2F\n"
                                             "file:///x\n");
        expectNoIconAnywhere("/Users/Shared");
    });
}

TEST(SidebarVerbRun, WithoutTheIconFileTheFavouriteIsStillAdded) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        installBundle(false);
        makeSyncedFolder();
        ASSERT_EQ(add(kFolder), 0);
        EXPECT_EQ(slurp(defaultBookmarks()), kFolderUrl + "\n");
        expectNoIconAnywhere("/Users/Shared");
    });
}

TEST(SidebarVerbRun, APathThatIsNoFolderGetsNoIconButIsStillAdded) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        installBundle();
        write("/Users/Shared/notes.txt", "a file");
        ASSERT_EQ(add("/Users/Shared/notes.txt"), 0);
        ASSERT_EQ(add("/Users/Shared/missing folder"), 0);
        EXPECT_EQ(slurp(defaultBookmarks()),
                  "file:///Users/Shared/notes.txt\nfile:///Users/Shared/missing%20folder\n");
        expectNoIconAnywhere("/Users/Shared");
    });
}

TEST(SidebarVerbRun, RemovingWithATrailingSlashChangesNothing) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        installBundle();
        makeSyncedFolder();
        ASSERT_EQ(add(kFolder), 0);
        const auto added = tree("/Users");
        ASSERT_EQ(remove(kFolder + "/"), 0);
        EXPECT_EQ(tree("/Users"), added);
    });
}

TEST(SidebarVerbRun, AnUnreadableListGetsNothingAndStopsRemoval) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        installBundle();
        makeSyncedFolder();
        fs::create_directories(defaultBookmarks()); // a folder where the file should be
        ASSERT_EQ(add(kFolder), 0);
        EXPECT_TRUE(fs::is_directory(defaultBookmarks()));
        expectFolderIcon(kFolder);
        const auto added = tree("/Users");
        ASSERT_EQ(remove(kFolder), 0);
        EXPECT_EQ(tree("/Users"), added);
    });
}

namespace {

constexpr uid_t kUser = 1000;

void chownTree(const fs::path& root) {
    ASSERT_EQ(::lchown(root.c_str(), kUser, kUser), 0);
    for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), kUser, kUser), 0);
}

// The user in the sandbox's user database, as a login's user is: Debian 13's session bus
// (dbus 1.16) does not start for a uid with no entry there.
void ensureUserEntry() {
    if (::getpwuid(kUser))
        return;
    const std::string id = std::to_string(kUser);
    std::ofstream("/etc/passwd", std::ios::app)
        << "tester:x:" << id << ":" << id << "::" << kHome.string() << ":/bin/sh\n";
    std::ofstream("/etc/group", std::ios::app) << "tester:x:" << id << ":\n";
}

// A shell script as the ordinary user, in a session of its own with a session bus (and, on
// demand, GIO's metadata daemon), as a desktop login has. Its standard output.
std::string inDesktopSession(const std::string& script) {
    ensureUserEntry();
    const std::string out = "/tmp/session.out";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        // A runtime folder of the user's, as a login has: without one GVfs (1.57 on) makes
        // its mount point in the home folder.
        const std::string runtime = "/tmp/runtime-tester";
        if ((::mkdir(runtime.c_str(), 0700) != 0 && errno != EEXIST) ||
            ::chown(runtime.c_str(), kUser, kUser) != 0)
            _exit(126);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            _exit(126);
        std::string home = "HOME=" + kHome.string(), path = "PATH=/usr/bin:/bin",
                    runtimeDir = "XDG_RUNTIME_DIR=" + runtime;
        char* env[] = {home.data(), path.data(), runtimeDir.data(), nullptr};
        std::string program = "/usr/bin/dbus-run-session", dashes = "--", sh = "/bin/sh", c = "-c",
                    text = script;
        char* argv[] = {program.data(), dashes.data(), sh.data(), c.data(), text.data(), nullptr};
        ::execve(program.c_str(), argv, env);
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return slurp(out);
}

} // namespace

// GNOME Files, Nemo and Caja take the icon from GIO's metadata, Dolphin from .directory and
// its places from user-places.xbel; each is read back as those programs read it.
TEST(SidebarVerbRun, LinuxFileManagersFindTheFolderAndItsIcon) {
    SKIP_UNLESS_SANDBOX();
    for (const char* tool :
         {"/usr/bin/dbus-run-session", "/usr/bin/gio", "/usr/libexec/gvfsd-metadata"})
        if (!fs::exists(tool))
            GTEST_SKIP() << tool << " is missing: run scripts/setup.sh --tests";
    sandbox::runTest([] {
        installBundle();
        makeSyncedFolder();
        const fs::path places = kHome / ".local/share/user-places.xbel";
        const std::string placesBefore =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel>\n<xbel "
            "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
            " <bookmark href=\"file:///Users/tester\">\n  <title>Home</title>\n </bookmark>\n"
            "</xbel>\n";
        write(places, placesBefore);
        chownTree("/Users");
        const auto treeBefore = tree("/Users");

        const std::string menulet = (kBundle / "Contents/MacOS/CorrimontMenulet").string();
        const std::string picture = (kBundle / "Contents/Resources/corrimont.png").string();
        const std::string output = inDesktopSession(
            menulet + " addplaces " + kFolder + " 2>/dev/null\n" +
            "gio info -a metadata::custom-icon " + kFolder + "\necho '=='\n" + "cat " + kFolder +
            "/.directory\necho '=='\n" + "cat " + places.string() + "\necho '=='\n" +
            "gio info -a standard::is-hidden \"$(printf '%s/Icon\\r' " + kFolder + ")\"\n" +
            "gio info -a standard::is-hidden " + kFolder + "/report.txt\necho '=='\n" + menulet +
            " removeplaces " + kFolder + " 2>/dev/null\n" + "gio info -a metadata::custom-icon " +
            kFolder + "\n");
        std::vector<std::string> parts;
        for (std::size_t at = 0;;) {
            const auto end = output.find("==\n", at);
            parts.push_back(output.substr(at, end == std::string::npos ? end : end - at));
            if (end == std::string::npos)
                break;
            at = end + 3;
        }
        ASSERT_EQ(parts.size(), 5u) << output;
        EXPECT_NE(parts[0].find("metadata::custom-icon: file://" + picture + "\n"),
                  std::string::npos)
            << parts[0];
        EXPECT_EQ(desktop_entry::read(parts[1]),
                  (desktop_entry::Groups{{"Desktop Entry", {{"Icon", picture}}}}))
            << parts[1];
        EXPECT_NE(
            parts[2].find("<bookmark href=\"" + kFolderUrl + "\">\n  <title>Skelvane</title>"),
            std::string::npos)
            << parts[2];
        // The Mac's "Icon\r" file is hidden, and only it (gio leaves a false value out).
        const auto hidden = parts[3].find("standard::is-hidden: TRUE\n");
        EXPECT_NE(hidden, std::string::npos) << parts[3];
        EXPECT_LT(hidden, parts[3].find("/report.txt")) << parts[3];
        EXPECT_EQ(hidden, parts[3].rfind("standard::is-hidden: TRUE\n")) << parts[3];
        EXPECT_EQ(parts[4].find("metadata::custom-icon"), std::string::npos) << parts[4];

        // Removal leaves the user's files as they were: no .directory or .hidden, the places
        // file byte for byte, no GTK bookmarks file; only the folder adding made for it and
        // GIO's own store and caches are new.
        EXPECT_EQ(slurp(places.string()), placesBefore);
        EXPECT_FALSE(fs::exists(kHome / ".config/gtk-3.0/bookmarks"));
        auto after = tree("/Users");
        std::erase_if(after, [](const auto& e) {
            for (const char* own : {"/.config", "/.cache", "/gvfs-metadata"})
                if (e.first.find(own) != std::string::npos)
                    return true;
            return false;
        });
        EXPECT_EQ(after, treeBefore);

        // A session bus but GIO without its metadata store: that step alone is skipped, with
        // one line, and .directory still gets the icon.
        const std::string log = inDesktopSession("GIO_USE_VFS=local " + menulet + " addplaces " +
                                                 kFolder + " 2>&1 >/dev/null");
        EXPECT_EQ(log.find("no GIO metadata store"), log.rfind("no GIO metadata store")) << log;
        EXPECT_NE(log.find("no GIO metadata store"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(kFolder + "/.directory"));
    });
}
