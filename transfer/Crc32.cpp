#include "Crc32.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Small enough to stay in the L2 cache between read and checksum, large enough that the
// system-call cost vanishes.
constexpr std::size_t blockSize = 256 * 1024;

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

} // namespace

std::uint32_t Crc32(const std::string& fileName) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<unsigned char, decltype(&std::free)> block(
        static_cast<unsigned char*>(std::aligned_alloc(4096, blockSize)), &std::free);
    if (!block)
        return 0;
    // A file that grows meanwhile is covered up to its length at the start; one that
    // shrinks, up to where it ends.
    std::uint64_t remaining = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    std::uint32_t crc = 0;
    while (remaining > 0) {
        std::size_t want = remaining < blockSize ? static_cast<std::size_t>(remaining) : blockSize;
        ssize_t got = ::read(fd, block.get(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        crc = crc32_gzip_refl(crc, block.get(), static_cast<std::uint64_t>(got));
        remaining -= static_cast<std::uint64_t>(got);
    }
    return crc;
}
