#pragma once
// The operating system's version text: one human-readable line naming the system version and
// its build, as the desktop's process-information service gives it.

#include <string>
#include <vector>

namespace platform::sysinfo {

// Where the text comes from; the default names the real files.
struct Sources {
    // When readable, with a string "ProductVersion": "Version <ProductVersion> (Build
    // <ProductBuildVersion>)", the build part left out when the file names none.
    std::string systemVersionPlist = "/System/Library/CoreServices/SystemVersion.plist";
    // Otherwise PRETTY_NAME (the system's name and version) from the first readable file,
    // "Linux" when it names none.
    std::vector<std::string> osRelease = {"/etc/os-release", "/usr/lib/os-release"};
};

std::string operatingSystemVersion(const Sources& sources = {});

} // namespace platform::sysinfo
