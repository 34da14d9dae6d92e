#include "Plinthwise/Marker.h"

#include "platform/files/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plinthwise {

bool createEmptyMarker(const std::string& folder, const std::string& name) {
    const platform::files::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    bool made = false;
    // Someone may put a new link in place between the removal and the creation; O_EXCL
    // refuses it then (even a dangling one), and the next round removes it.
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            break; // a folder, or no right to remove
        platform::files::UniqueFd fd(::openat(
            dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.valid()) {
            made = fd.close();
            break;
        }
        if (errno != EEXIST)
            break;
    }
    return made;
}

} // namespace plinthwise
