#include "transfer/Crc32.h"

#include "platform/files/UniqueFd.h"
#include "transfer/PageBuffer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace haulquill {

// A regular file is read with pread(2) into a buffer small enough to stay in the core's L2
// cache (256 KiB: no x86 core of the last decade has less), so the checksum over it costs
// little beyond the copy; it starts at a page boundary, where the kernel's copy into it runs
// at full speed (see PageBuffer.h). The copy and the checksum cannot overlap on one core, so
// the file is cut into chunks that up to four threads (as many as there are cores) take in
// turn, each checksumming its chunks on its own core: the copy out of the page cache, most of
// the cost, runs on all of them side by side, and the pass before an upload of 64 MiB took a
// third of the time it took two threads. The chunks' checksums are joined in file
// order as they complete with zlib's crc32_combine, a few waiting at the most, so memory stays
// the same whatever the file's length. (Checksumming through a mapping saves the copy, but
// every 4 KiB page of a freshly written file is a page fault, which in a virtual machine costs
// more than copying the page.) Holes of a sparse file are checksummed as the zeros they read
// as, without reading them: a chunk reaches over a whole hole, and a run of zeros' checksum is
// worked out from its length, so an exabyte of holes costs no more than a small file. A file
// that shrinks meanwhile is covered up to where the reading first came up short.

namespace {

constexpr std::size_t bufferSize = 256u << 10;
constexpr std::size_t smallestBuffer = 64u << 10;
constexpr std::uint64_t chunkSize = 8u << 20;
constexpr unsigned maxThreads = 4;
constexpr std::uint64_t mostWaiting = 4 * maxThreads; // chunks handed out but not yet joined

// crc continued over count zero bytes. Beyond a small block, by zlib's combining: the
// checksum of a run of zeros twice as long is that of the run combined with itself, so the
// cost grows with the number of bits in count, not with count.
std::uint32_t ChecksumZeros(std::uint32_t crc, std::uint64_t count) {
    static const unsigned char zeros[64u << 10] = {};
    crc = crc32_gzip_refl(crc, zeros, count % sizeof zeros);
    std::uint64_t blocks = count / sizeof zeros;
    if (blocks == 0)
        return crc;
    uLong result = crc;
    uLong run = crc32_gzip_refl(0, zeros, sizeof zeros); // the checksum of runLength zeros
    z_off64_t runLength = sizeof zeros;
    for (;;) {
        if (blocks & 1)
            result = crc32_combine64(result, run, runLength);
        blocks >>= 1;
        if (blocks == 0)
            return static_cast<std::uint32_t>(result);
        run = crc32_combine64(run, run, runLength);
        runLength *= 2;
    }
}

// Where the next data at or after offset starts, capped at end; nothing when the file now
// ends at or before offset.
std::optional<std::uint64_t> NextData(int fd, std::uint64_t offset, std::uint64_t end) {
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data >= 0)
        return std::min(static_cast<std::uint64_t>(data), end);
    if (errno != ENXIO)
        return offset; // no hole information: all data
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) <= offset)
        return std::nullopt;
    return end; // a hole up to the end of the file
}

std::uint64_t NextHole(int fd, std::uint64_t offset, std::uint64_t end) {
    const off_t hole = ::lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
    return hole < 0 ? end : std::min(static_cast<std::uint64_t>(hole), end);
}

struct Piece {
    std::uint32_t crc = 0;
    std::uint64_t length = 0;   // bytes covered; short of the chunk when the file shrank
    std::uint64_t expected = 0; // the chunk's length
};

Piece ChecksumChunk(int fd, std::uint64_t begin, std::uint64_t end, const PageBuffer& buffer) {
    Piece piece;
    std::uint64_t offset = begin;
    while (offset < end) {
        const auto data = NextData(fd, offset, end);
        if (!data)
            break;
        if (*data > offset) {
            piece.crc = ChecksumZeros(piece.crc, *data - offset);
            offset = *data;
            continue;
        }
        const std::uint64_t hole = std::max(NextHole(fd, offset, end), offset + 1);
        while (offset < hole) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), hole - offset));
            const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                piece.length = offset - begin;
                return piece;
            }
            piece.crc = crc32_gzip_refl(piece.crc, buffer.data(), static_cast<std::uint64_t>(got));
            offset += static_cast<std::uint64_t>(got);
        }
    }
    piece.length = offset - begin;
    return piece;
}

std::uint32_t ChecksumRegular(int fd, std::uint64_t length) {
    if (length == 0)
        return 0;
    // Every page of a buffer is a page fault the first time it is filled: a small file gets
    // a sixteenth of its length, from 64 KiB (a few more reads cost less than the faults).
    const std::size_t bufferBytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(bufferSize, std::max<std::uint64_t>(smallestBuffer, length / 16)));
    std::mutex mutex;
    std::condition_variable room; // a chunk was joined, or there is nothing left to hand out
    std::uint64_t cursor = 0;     // where the next chunk begins
    std::uint64_t handedOut = 0;  // chunks handed out, numbered in file order
    std::uint64_t joined = 0;     // chunks joined into crc
    bool cut = false;             // the file came up short: nothing after it counts
    std::map<std::uint64_t, Piece> waiting; // done, not yet joined
    uLong crc = 0;

    auto work = [&] {
        const PageBuffer buffer(bufferBytes);
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock,
                      [&] { return cut || cursor >= length || handedOut - joined < mostWaiting; });
            if (cut || cursor >= length)
                return;
            // A chunk runs over any hole before the next data and then up to chunkSize on.
            const std::uint64_t index = handedOut++;
            const std::uint64_t begin = cursor;
            const std::uint64_t data = NextData(fd, begin, length).value_or(length);
            const std::uint64_t end = std::min(length, data + chunkSize);
            cursor = end;
            lock.unlock();
            Piece piece = ChecksumChunk(fd, begin, end, buffer);
            piece.expected = end - begin;
            lock.lock();
            waiting.emplace(index, piece);
            for (auto next = waiting.find(joined); next != waiting.end() && !cut;
                 next = waiting.find(joined)) {
                const Piece& done = next->second;
                crc = crc32_combine64(crc, done.crc, static_cast<z_off64_t>(done.length));
                cut = done.length < done.expected;
                waiting.erase(next);
                ++joined;
            }
            room.notify_all();
        }
    };

    // One chunk is one thread's work; asking how many cores there are costs a file read.
    const unsigned threads =
        length > chunkSize ? std::min(std::max(std::thread::hardware_concurrency(), 1u), maxThreads)
                           : 1u;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no thread to be had: this one does it all
        }
    }
    work();
    for (auto& helper : helpers)
        helper.join();
    return static_cast<std::uint32_t>(crc);
}

// A pipe or device: whatever it gives, to its end.
std::uint32_t ChecksumStream(int fd) {
    const PageBuffer buffer(bufferSize);
    std::uint32_t crc = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return crc;
        crc = crc32_gzip_refl(crc, buffer.data(), static_cast<std::uint64_t>(got));
    }
}

} // namespace

std::uint32_t Crc32(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return 0;
    if (S_ISREG(info.st_mode)) // a file that grows meanwhile: up to its length now
        return ChecksumRegular(fd, static_cast<std::uint64_t>(info.st_size));
    return ChecksumStream(fd);
}

std::uint32_t Crc32(const std::string& fileName) {
    const platform::files::UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() ? Crc32(fd.get()) : 0;
}

} // namespace haulquill
