#pragma once
// The running program's application bundle: a program laid out as
// X.app/Contents/MacOS/X finds its resources in X.app/Contents/Resources.

#include <optional>
#include <string>

namespace platform::bundle {

// The bundle folder for an executable at executablePath: ".../X.app" for
// ".../X.app/Contents/MacOS/X"; the folder holding the executable when it is not laid out
// that way (a bare tool is its own bundle, as on the Mac).
std::string bundlePathForExecutable(const std::string& executablePath);

// The bundle of the running program, found from /proc/self/exe; nullopt when the link
// cannot be read.
std::optional<std::string> mainBundlePath();

// The file "name.type" (or "name" when type is empty) in the bundle's resource folder
// (Contents/Resources, or the bundle folder itself for a bare tool), when it exists.
std::optional<std::string> pathForResource(const std::string& bundlePath, const std::string& name,
                                           const std::string& type);

// The same in the running program's bundle.
std::optional<std::string> pathForResource(const std::string& name, const std::string& type);

} // namespace platform::bundle
