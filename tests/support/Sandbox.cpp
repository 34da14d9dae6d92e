#include "tests/support/Sandbox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sandbox {
namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "sandbox: %s: %s\n", what, std::strerror(errno));
    std::fflush(stderr);
    _exit(125);
}

void check(int rc, const char* what) {
    if (rc != 0)
        fail(what);
}

void bringLoopbackUp() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket for lo");
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    check(ioctl(fd, SIOCGIFFLAGS, &req), "get lo flags");
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP | IFF_RUNNING);
    check(ioctl(fd, SIOCSIFFLAGS, &req), "bring lo up");
    close(fd);
}

// The mount a path lies on; 0 when the kernel does not say.
std::uint64_t mountId(const std::string& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) != 0 ||
        !(info.stx_mask & STATX_MNT_ID))
        return 0;
    return info.stx_mnt_id;
}

std::vector<std::string>& boundTrees() {
    static std::vector<std::string> trees;
    return trees;
}

// The overlay shows the root mount alone: a tree on any other mount, even one of the same
// file system (a bind mount, a chroot's view of its host), is not seen through it.
bool hiddenInside(const std::string& path) {
    if (path == "/tmp" || path.rfind("/tmp/", 0) == 0)
        return true;
    const std::uint64_t root = mountId("/"), own = mountId(path);
    return root == 0 || own != root;
}

// Read once, in the mount namespace the program started in: from another (a sandbox's, a
// sandbox's within it), /proc/self/exe names the program by its path from the first one's
// root, which is not its path there when that root is a chroot.
const std::string& ownExeDir() {
    static const std::string dir = [] {
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : exe.parent_path().string();
    }();
    return dir;
}

void bindInto(const std::string& root, const std::string& hostPath) {
    std::error_code ec;
    fs::path target = fs::path(root) / fs::path(hostPath).relative_path();
    fs::create_directories(target, ec);
    check(mount(hostPath.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr),
          "bind host folder");
}

// The trees the tests run from, which stay visible: the overlay shows only the root
// mount, and the sandbox's own /tmp hides a checkout or build that lives under /tmp.
// Taken before the mount namespace changes (see ownExeDir).
std::vector<std::string> treesToKeep(const Options& options) {
    std::vector<std::string> binds = options.binds;
    std::vector<std::string> own = {CORRIMONT_SOURCE_DIR, CORRIMONT_BINARY_DIR, ownExeDir()};
    if (char cwd[PATH_MAX]; getcwd(cwd, sizeof cwd))
        own.emplace_back(cwd);
    for (const auto& dir : own)
        if (!dir.empty() && hiddenInside(dir))
            binds.push_back(dir);
    std::sort(binds.begin(), binds.end()); // a parent before what lies inside it
    binds.erase(std::unique(binds.begin(), binds.end()), binds.end());
    return binds;
}

// Runs in the child: after this, "/" is the sandbox.
void enter(const Options& options, const std::string& base) {
    const std::vector<std::string> binds = treesToKeep(options);
    check(unshare(CLONE_NEWNS | CLONE_NEWNET), "unshare");
    check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make mounts private");
    check(mount("sandbox", base.c_str(), "tmpfs", 0, "mode=0755"), "tmpfs");
    const std::string upper = base + "/upper", work = base + "/work", root = base + "/root";
    for (const auto& d : {upper, work, root})
        check(mkdir(d.c_str(), 0755), "mkdir");
    const std::string opts = "lowerdir=/,upperdir=" + upper + ",workdir=" + work;
    check(mount("overlay", root.c_str(), "overlay", 0, opts.c_str()), "overlay on /");
    check(mount("/dev", (root + "/dev").c_str(), nullptr, MS_BIND | MS_REC, nullptr), "bind /dev");
    check(mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr), "mount /proc");
    check(mount("tmp", (root + "/tmp").c_str(), "tmpfs", 0, "mode=1777"), "tmpfs on /tmp");

    for (const auto& b : binds)
        bindInto(root, b);
    boundTrees() = binds;

    bringLoopbackUp();
    check(chroot(root.c_str()), "chroot");
    check(chdir("/"), "chdir");
}

// A process's end as a shell tells it.
int exitCode(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 125;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 125;
    return exitCode(status);
}

// As the first process of the sandbox's process namespace: takes every process the body
// leaves behind until the body itself ends. The kernel then ends whatever still runs there.
int reapUntil(pid_t body) {
    int status = 0;
    for (;;) {
        const pid_t ended = wait(&status);
        if (ended == body)
            return exitCode(status);
        if (ended < 0 && errno != EINTR)
            return 125;
    }
}

[[noreturn]] void runBody(const std::function<int()>& body) {
    // Nothing may leave the child but its status: an escaping exception would carry on in
    // the caller's code (a second test runner, say).
    int rc = 1;
    try {
        rc = body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sandbox: uncaught exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "sandbox: uncaught exception\n");
    }
    std::fflush(nullptr);
    _exit(rc);
}

} // namespace

std::optional<std::string> unavailableReason() {
    if (geteuid() != 0)
        return "end-to-end tests need root (mount and network namespaces, overlayfs); "
               "run the test suite as root, as CI does";
    static std::optional<std::string> cached = []() -> std::optional<std::string> {
        int rc = run([] { return 0; });
        if (rc != 0)
            return "sandbox set-up failed here (exit " + std::to_string(rc) +
                   "); see the sandbox line on stderr";
        return std::nullopt;
    }();
    return cached;
}

int run(const std::function<int()>& body, const Options& options) {
    char tmpl[] = "/tmp/sandbox.XXXXXX";
    if (!mkdtemp(tmpl))
        return 125;
    const std::string base = tmpl;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        rmdir(base.c_str());
        return 125;
    }
    if (pid == 0) {
        // Processes of its own: what the body starts sees no other run's programs and ends
        // none (Orca ends every other Orca of its user it finds, as a pkill would), and all of
        // them go when the body ends. The body is not the namespace's first process, which
        // signals without a handler do not reach. Where the kernel refuses, it runs as before.
        const bool ownProcesses = unshare(CLONE_NEWPID) == 0;
        if (ownProcesses) {
            const pid_t init = fork();
            if (init != 0)
                _exit(init < 0 ? 125 : waitFor(init));
        }
        enter(options, base);
        if (!ownProcesses)
            runBody(body);
        std::fflush(nullptr);
        const pid_t worker = fork();
        if (worker < 0)
            _exit(125);
        if (worker == 0)
            runBody(body);
        _exit(reapUntil(worker));
    }
    int rc = waitFor(pid);
    rmdir(base.c_str()); // the tmpfs lived only in the child's namespace
    return rc;
}

std::vector<std::string> entriesBesideTrees(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string path = entry.path().string();
        const bool onTheWay =
            std::any_of(boundTrees().begin(), boundTrees().end(), [&](const std::string& tree) {
                return tree == path || tree.rfind(path + "/", 0) == 0;
            });
        if (!onTheWay)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

int exec(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty())
        return 125;
    return run(
        [&] {
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            std::fprintf(stderr, "sandbox: cannot run %s: %s\n", args[0], std::strerror(errno));
            return 127;
        },
        options);
}

} // namespace sandbox
