#include "Plinthwise/PrivateTempFile.h"

#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plinthwise {
namespace {

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp. Trailing slashes go, but a lone "/" stays.
    std::string folder = dir && dir[0] == '/' ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

std::optional<std::string> writePrivateTempFile(const std::string& bytes) {
    std::string path = tempFolder() + "/loginitem.XXXXXX";
    // mkostemp creates with O_EXCL and mode 0600.
    platform::files::UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    const bool ok = platform::files::writeAll(fd.get(), bytes);
    if (!fd.close() || !ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

} // namespace plinthwise
