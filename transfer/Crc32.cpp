#include "Crc32.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The checksum runs straight over the page cache through a mapping, window by window:
// reading into a buffer would add a copy that costs about as much as the checksum itself.
// Holes of a sparse file are checksummed as the zeros they read as, without touching the
// page cache. A file that shrinks while mapped raises SIGBUS on the lost pages; that is
// caught and the rest is read with read(2), which simply ends where the file now ends.

namespace {

constexpr std::uint64_t windowSize = 2u << 20;
constexpr std::size_t readBlockSize = 256u << 10;

thread_local sigjmp_buf* busJump = nullptr;

std::uint32_t ChecksumZeros(std::uint32_t crc, std::uint64_t count) {
    static const unsigned char zeros[1u << 20] = {};
    while (count > 0) {
        const std::uint64_t n = std::min<std::uint64_t>(count, sizeof zeros);
        crc = crc32_gzip_refl(crc, zeros, n);
        count -= n;
    }
    return crc;
}

// Where the next data at or after offset starts (end when only a hole is left).
std::uint64_t NextData(int fd, std::uint64_t offset, std::uint64_t end) {
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0)
        return errno == ENXIO ? end : offset; // no hole information: all data
    return std::min(static_cast<std::uint64_t>(data), end);
}

void OnBusError(int) {
    if (busJump)
        siglongjmp(*busJump, 1);
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// Checksums [offset, end) through mappings; returns the offset reached (end, or where the
// file could not be mapped or shrank), with crc updated up to there.
std::uint64_t ChecksumMapped(int fd, std::uint64_t offset, std::uint64_t end, std::uint32_t& crc) {
    struct sigaction guard {};
    struct sigaction previous {};
    guard.sa_handler = &OnBusError;
    sigemptyset(&guard.sa_mask);
    ::sigaction(SIGBUS, &guard, &previous);
    sigjmp_buf jump;
    // Only these survive a jump back, so they are the only state the loop changes.
    volatile std::uint64_t done = offset;
    volatile std::uint32_t sum = crc;
    void* volatile mapped = nullptr;
    volatile std::size_t mappedLength = 0;
    if (sigsetjmp(jump, 1) == 0) {
        busJump = &jump;
        while (done < end) {
            const std::uint64_t data = NextData(fd, done, end);
            if (data > done) {
                sum = ChecksumZeros(sum, data - done);
                done = data;
                continue;
            }
            const std::size_t length = static_cast<std::size_t>(std::min(windowSize, end - done));
            void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                                  static_cast<off_t>(done));
            if (window == MAP_FAILED)
                break;
            mapped = window;
            mappedLength = length;
            sum = crc32_gzip_refl(sum, static_cast<const unsigned char*>(window), length);
            done = done + length;
            ::munmap(window, length);
            mapped = nullptr;
        }
    }
    busJump = nullptr;
    if (mapped)
        ::munmap(mapped, mappedLength);
    ::sigaction(SIGBUS, &previous, nullptr);
    crc = sum;
    return done;
}

// Checksums from the current file position to end (or the file's end) with read(2).
void ChecksumRead(int fd, std::uint64_t offset, std::uint64_t end, std::uint32_t& crc) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 && offset != 0)
        return;
    std::vector<unsigned char> block(readBlockSize);
    while (offset < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - offset));
        const ssize_t got = ::read(fd, block.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        crc = crc32_gzip_refl(crc, block.data(), static_cast<std::uint64_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
}

} // namespace

std::uint32_t Crc32(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return 0;

    std::uint32_t crc = 0;
    if (S_ISREG(info.st_mode)) {
        // A file that grows meanwhile is covered up to its length at the start.
        const auto length = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t reached = ChecksumMapped(fd, 0, length, crc);
        ChecksumRead(fd, reached, length, crc);
    } else {
        ChecksumRead(fd, 0, UINT64_MAX, crc); // a pipe or device: whatever it gives
    }
    return crc;
}
