/*
 * Finds an application's bundle and the resources in it. The pathForResource overload without a
 * bundle goes through mainBundlePath, which reads the running executable's link and hands it to
 * bundlePathForExecutable. That step judges by the path's text alone, while the resource lookup
 * asks the disk. Nothing is cached.
 */
#include "platform/bundle/Bundle.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::bundle {
namespace {

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLaidOutAsBundle(const std::string& bundlePath) {
    struct stat st {};
    return ::stat((bundlePath + "/Contents").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string bundlePathForExecutable(const std::string& executablePath) {
    const std::string macos = parentOf(executablePath);
    const std::string contents = parentOf(macos);
    // For /A/X.app/Contents/MacOS/X this gives /A/X.app. /Contents/MacOS/X is left out, since its
    // bundle would be the root, and yields /Contents/MacOS.
    if (lastComponent(macos) == "MacOS" && lastComponent(contents) == "Contents" &&
        contents != "/Contents")
        return parentOf(contents);
    return macos;
}

std::optional<std::string> mainBundlePath() {
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    return bundlePathForExecutable(std::string(buf, static_cast<size_t>(n)));
}

std::optional<std::string> pathForResource(const std::string& bundlePath, const std::string& name,
                                           const std::string& type) {
    const std::string folder =
        isLaidOutAsBundle(bundlePath) ? bundlePath + "/Contents/Resources" : bundlePath;
    const std::string path = folder + "/" + name + (type.empty() ? "" : "." + type);
    struct stat st {};
    // stat accepts a folder as well as a file, and a dangling link counts as absent.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return path;
}

std::optional<std::string> pathForResource(const std::string& name, const std::string& type) {
    const auto bundle = mainBundlePath();
    if (!bundle)
        return std::nullopt;
    return pathForResource(*bundle, name, type);
}

} // namespace platform::bundle
