#pragma once
// A throwaway root for end-to-end tests: fresh mount and network namespaces, a tmpfs
// overlaid on "/", private /tmp, /proc and /dev, loopback up, chrooted. Inside, a test
// may write to the product's fixed paths (/Applications, /Users/Shared, /usr/bin/open,
// ...) and listen on fixed ports; all of it vanishes when the sandboxed process ends.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

struct Options {
    // Host folders made visible at the same path inside, read-write (e.g. the X11 socket
    // folder for a demo on a real display). The source and build trees are visible anyway:
    // through the overlay, or bound in when they live under /tmp or on another file system.
    std::vector<std::string> binds;
};

// Why the sandbox cannot be made here (not root, no namespaces, no overlayfs), or nullopt.
std::optional<std::string> unavailableReason();

// Runs body in a forked child inside a new sandbox and waits for it. Returns the child's
// exit status: body's result, 128+N when killed by signal N, or 125 when the sandbox could
// not be set up (the reason goes to stderr).
int run(const std::function<int()>& body, const Options& options = {});

// Inside a sandbox: the names in dir other than the mount points of the trees kept visible
// (a checkout under /tmp shows up in the sandbox's /tmp). For tests that expect a folder
// to hold nothing of their own.
std::vector<std::string> entriesBesideTrees(const std::string& dir);

// Runs argv (argv[0] looked up on PATH) inside a new sandbox; returns as run() does.
int exec(const std::vector<std::string>& argv, const Options& options = {});

} // namespace sandbox
