#include "CorrimontMenulet/agent/MarkerFile.h"

#include "platform/files/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace menulet::agent {

void touchMarkerFile(const std::string& path) {
    // O_NOFOLLOW: a link someone planted in /tmp must not make us create or touch its target.
    // O_NONBLOCK: a planted FIFO must not hold us.
    const platform::files::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        ::futimens(fd.get(), nullptr);
}

} // namespace menulet::agent
