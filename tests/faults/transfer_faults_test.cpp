// Haulquill downloading where the disk or the permissions get in the way, in the sandbox: a
// disk that fills (a small tmpfs), a file the user may write in a folder the user may not,
// another user's file replaced by root, and another user's links in a sticky folder.
#include "tests/support/SandboxTest.h"
#include "tests/transfer/BackupServer.h"
#include "tests/transfer/HaulquillRun.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kSmall = "/small";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(generator());
    return bytes;
}

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

constexpr uid_t kUser = 4321;
constexpr gid_t kGroup = 4322;

// The real program as kUser (and only its own group), with a library preloaded if given; its
// output as it came.
RunResult runAsUser(const Call& call, const char* preload = nullptr) {
    const std::string logPath = "/tmp/haulquill-as-user.log";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            _exit(126);
        if (preload) {
            ::setenv("LD_PRELOAD", preload, 1);
            // A sanitized build wants its runtime first; the preloaded library needs none.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        std::vector<std::string> args{HAULQUILL_BIN};
        for (const auto& p : call.positions())
            args.push_back(p);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(HAULQUILL_BIN, argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {read(logPath), WIFEXITED(status)     ? std::optional<int>(WEXITSTATUS(status))
                           : WIFSIGNALED(status) ? std::optional<int>(128 + WTERMSIG(status))
                                                 : std::nullopt};
}

// A download of the server's file name from url to output.
Call download(const std::string& name, const std::string& url, const std::string& output) {
    Call call;
    call.fileName = name;
    call.url = url;
    call.transaction = "getfile";
    call.extra = {output};
    return call;
}

// Another user's file that all may write, as others leave in /tmp.
void writeOthersFile(const std::string& path, const std::string& bytes) {
    write(path, bytes);
    ASSERT_EQ(::chown(path.c_str(), kUser + 2, kUser + 2), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
}

struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

} // namespace

TEST(TransferFaults, ADiskThatFillsDuringADownloadKeepsWhatWasThere) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        fs::create_directories(kSmall);
        ASSERT_EQ(::mount("tmpfs", kSmall.c_str(), "tmpfs", 0, "size=256k"), 0);
        BackupServer server;
        write(server.storage() + "/big.bin", randomBytes(2 << 20));

        struct Case {
            const char* what;
            std::optional<std::string> existing;
        };
        const Case cases[] = {{"over an older file", "old contents"},
                              {"into an empty folder", std::nullopt}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            for (const auto& name : listing(kSmall))
                fs::remove_all(fs::path(kSmall) / name);
            const std::string output = kSmall + "/restored.bin";
            if (c.existing)
                write(output, *c.existing);

            const RunResult run = RunHaulquill(download("big.bin", server.url(), output));

            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_NE(run.output.find("answer:0\r\nstatus:completed\r\n"), std::string::npos)
                << run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0);
            if (c.existing) {
                EXPECT_EQ(listing(kSmall), std::set<std::string>{"restored.bin"});
                EXPECT_EQ(read(output), *c.existing);
            } else {
                EXPECT_TRUE(listing(kSmall).empty());
            }
        }
    });
}

// A file the user may write but not replace gets the reply in place: in a folder only root may
// add to (no temporary file to be had beside it), and another user's file, writable by all, in
// a sticky folder such as /tmp (the temporary file is made, but the rename over the other
// user's file is refused). The file keeps its owner and mode; a transfer that fails leaves the
// old contents.
TEST(TransferFaults, AFileTheUserMayWriteButNotReplaceIsWrittenInPlace) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        BackupServer server;
        const std::string bytes = randomBytes(3 << 20);
        write(server.storage() + "/big.bin", bytes);
        const std::string quiet = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/form";

        struct Place {
            const char* what;
            std::string folder;
            mode_t folderMode;
            uid_t owner;
            mode_t fileMode;
        };
        const Place places[] = {
            {"folder only root may add to", "/shared", 0755, kUser, 0604},
            {"another user's file in a sticky folder", "/sticky", 01777, kUser + 2, 0666}};
        struct Case {
            const char* what;
            std::string url;
            std::string answer, contents;
        };
        const Case cases[] = {{"reply arrives", server.url(), "answer:1\r\n", bytes},
                              {"nothing listening", quiet, "answer:0\r\n", "old contents"}};
        for (const auto& p : places) {
            SCOPED_TRACE(p.what);
            fs::create_directories(p.folder);
            ASSERT_EQ(::chmod(p.folder.c_str(), p.folderMode), 0);
            const std::string output = p.folder + "/restored.bin";
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                write(output, "old contents");
                ASSERT_EQ(::chown(output.c_str(), p.owner, p.owner), 0);
                ASSERT_EQ(::chmod(output.c_str(), p.fileMode), 0);

                const RunResult run = runAsUser(download("big.bin", c.url, output));

                EXPECT_EQ(run.exitStatus, 0);
                EXPECT_NE(run.output.find(c.answer + "status:completed\r\n"), std::string::npos)
                    << run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0);
                EXPECT_TRUE(read(output) == c.contents);
                EXPECT_EQ(listing(p.folder), std::set<std::string>{"restored.bin"});
                EXPECT_EQ(statOf(output).st_uid, p.owner);
                EXPECT_EQ(statOf(output).st_mode & 07777, p.fileMode);
            }
        }
    });
}

// Root restoring a user's file: the new file is the user's, with the old permissions, not
// root's.
TEST(TransferFaults, AReplacedFileKeepsItsOwnerAndMode) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        BackupServer server;
        write(server.storage() + "/notes.bin", "new contents");
        const std::string folder = "/home/someone";
        fs::create_directories(folder);
        const std::string output = folder + "/notes.bin";
        write(output, "old contents");
        ASSERT_EQ(::chown(output.c_str(), kUser, kGroup), 0);
        ASSERT_EQ(::chmod(output.c_str(), 0640), 0);

        const RunResult run = RunHaulquill(download("notes.bin", server.url(), output));

        EXPECT_NE(run.output.find("answer:1\r\nstatus:completed\r\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(read(output), "new contents");
        const struct stat info = statOf(output);
        EXPECT_EQ(info.st_uid, kUser);
        EXPECT_EQ(info.st_gid, kGroup);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    });
}

// Another user's file, writable by all, in a sticky folder on a disk too small for the reply
// beside it: the copy over the file cannot be completed, so it is not begun. The old contents
// stay whole and the answer is 0.
TEST(TransferFaults, ADiskTooSmallForTheCopyInPlaceKeepsTheOldFile) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        fs::create_directories(kSmall);
        ASSERT_EQ(::mount("tmpfs", kSmall.c_str(), "tmpfs", 0, "size=1m,mode=1777"), 0);
        BackupServer server;
        write(server.storage() + "/reply.bin", randomBytes(600 << 10));
        const std::string output = kSmall + "/restored.bin";
        const std::string old(200 << 10, 'o');
        writeOthersFile(output, old);

        const RunResult run = runAsUser(download("reply.bin", server.url(), output));

        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.output.find("answer:0\r\nstatus:completed\r\n"), std::string::npos)
            << run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0);
        EXPECT_TRUE(read(output) == old) << "the old file was changed";
        EXPECT_EQ(listing(kSmall), std::set<std::string>{"restored.bin"});
    });
}

// A stop that arrives while the reply is copied over another user's file in a sticky folder
// waits until the copy is whole: the file is never left part new, part old, and the reply is
// not thrown away half copied.
TEST(TransferFaults, AStopDuringTheCopyInPlaceWaitsForItsEnd) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        BackupServer server;
        const std::string bytes = randomBytes(256 << 10);
        write(server.storage() + "/reply.bin", bytes);
        const std::string folder = "/sticky";
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        const std::string output = folder + "/restored.bin";
        writeOthersFile(output, std::string(64 << 10, 'o'));

        const RunResult run =
            runAsUser(download("reply.bin", server.url(), output), STOP_DURING_COPY);

        EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.output;
        EXPECT_TRUE(read(output) == bytes)
            << "the file holds " << fs::file_size(output) << " bytes, not the reply";
        EXPECT_EQ(listing(folder), std::set<std::string>{"restored.bin"});
    });
}

// A link in a sticky folder that all may write is followed as the kernel's protection of such
// folders would follow it (which reading the links bypasses, and which this machine may have
// switched off: the program reads every link itself, so the test holds either way): not when
// another user made it, whether it names the file or a folder on the way, so nobody can point
// a name in /tmp at the user's own files or folders; the user's own link, also one to a file
// not made yet, and the folder owner's are followed.
TEST(TransferFaults, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        BackupServer server;
        write(server.storage() + "/notes.txt", "the reply");
        const std::string home = "/home/victim";
        fs::create_directories(home);
        ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chmod("/tmp", 01777), 0);
        const std::string notes = home + "/notes.txt";

        struct Case {
            const char* what;
            std::string link, linkTo, output;
            uid_t linkOwner;
            bool targetExists, followed;
        };
        const std::string file = "/tmp/restore.txt", folder = "/tmp/restore";
        const Case cases[] = {
            {"another user's link", file, notes, file, kUser + 2, true, false},
            {"another user's link to a folder", folder, home, folder + "/notes.txt", kUser + 2,
             true, false},
            {"another user's link to a folder, further down", folder, "/home",
             folder + "/victim/notes.txt", kUser + 2, true, false},
            {"the user's own link to a file not made yet", file, notes, file, kUser, false, true},
            {"the user's own link to a folder", folder, home, folder + "/notes.txt", kUser, true,
             true},
            {"the folder owner's link", file, notes, file, 0, true, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove(notes);
            if (c.targetExists) {
                write(notes, "the user's notes");
                ASSERT_EQ(::chown(notes.c_str(), kUser, kUser), 0);
            }
            fs::remove(c.link);
            fs::create_symlink(c.linkTo, c.link);
            ASSERT_EQ(::lchown(c.link.c_str(), c.linkOwner, c.linkOwner), 0);

            const RunResult run = runAsUser(download("notes.txt", server.url(), c.output));

            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_NE(run.output.find(std::string("answer:") + (c.followed ? "1" : "0") +
                                      "\r\nstatus:completed\r\n"),
                      std::string::npos)
                << run.output;
            if (c.followed)
                EXPECT_EQ(read(notes), "the reply");
            else
                EXPECT_EQ(read(notes), "the user's notes");
            EXPECT_TRUE(fs::is_symlink(c.link));
            EXPECT_EQ(listing(home), std::set<std::string>{"notes.txt"});
            fs::remove(c.link);
        }
    });
}
