#include "transfer/Crc32.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

using namespace haulquill;

namespace {

class Crc32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/crc32-test-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string write(const std::string& bytes) {
        std::string path = folder_ + "/f" + std::to_string(count_++);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string folder_;
    int count_ = 0;
};

std::uint32_t ZlibCrc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

} // namespace

TEST_F(Crc32Test, EqualsZlibAcrossBlockBoundaries) {
    EXPECT_EQ(Crc32(write("123456789")), 0xCBF43926u); // the standard check value
    EXPECT_EQ(Crc32(write("")), 0u);

    // Sizes around the read buffer and around the chunks the file is cut into, up to more
    // chunks than there are threads.
    std::mt19937 random(7);
    const std::size_t block = 128 * 1024, chunk = 8 << 20;
    for (std::size_t size : {std::size_t{1}, block - 1, block, block + 1, 4 * block + 13, chunk - 1,
                             chunk, chunk + 1, 2 * chunk + 13, 5 * chunk + 13}) {
        std::string bytes(size, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        EXPECT_EQ(Crc32(write(bytes)), ZlibCrc(bytes)) << size << " bytes";
    }
}

TEST_F(Crc32Test, UnreadableGivesZero) {
    EXPECT_EQ(Crc32(folder_ + "/missing"), 0u);
    EXPECT_EQ(Crc32(folder_), 0u); // a folder opens but cannot be read
}

namespace {

// The checksum of count zero bytes, from a 1 MiB block doubled by combining, as zlib allows.
uLong ZerosCrc(std::uint64_t count) {
    const std::string mebibyte(1 << 20, '\0');
    uLong result = ZlibCrc(std::string(count % mebibyte.size(), '\0'));
    uLong run = ZlibCrc(mebibyte);
    z_off64_t runLength = 1 << 20;
    for (std::uint64_t blocks = count >> 20; blocks > 0; blocks >>= 1) {
        if (blocks & 1)
            result = crc32_combine64(result, run, runLength);
        if (blocks > 1) {
            run = crc32_combine64(run, run, runLength);
            runLength *= 2;
        }
    }
    return result;
}

} // namespace

// Sparse files far past what could be read in a test: a length past 4 GiB must be neither
// truncated to 32 bits nor read as negative, and one of 4 EiB (tmpfs, XFS and btrfs allow
// such sizes) must neither take memory by its length nor read its holes. The files are in
// memory (a memfd), where a hole costs nothing.
TEST(Crc32, SparseGiantsEqualZlibsMath) {
    struct Case {
        const char* what;
        std::uint64_t length;
        std::vector<std::pair<std::uint64_t, std::string>> data; // in file order
    };
    const std::uint64_t exbi = std::uint64_t{1} << 60;
    const Case cases[] = {
        {"past 4 GiB",
         (std::uint64_t{1} << 32) + 5 + 25,
         {{(std::uint64_t{1} << 32) + 5, "tail bytes after the hole"}}},
        {"4 EiB",
         4 * exbi,
         {{0, "head"}, {2 * exbi + 3, std::string(3 << 20, 'm')}, {4 * exbi - 4, "tail"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::memfd_create("crc32-test", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.length)), 0);
        uLong expected = 0;
        std::uint64_t at = 0;
        for (const auto& [offset, bytes] : c.data) {
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                      static_cast<ssize_t>(bytes.size()));
            expected = crc32_combine64(expected, ZerosCrc(offset - at),
                                       static_cast<z_off64_t>(offset - at));
            expected =
                crc32_combine64(expected, ZlibCrc(bytes), static_cast<z_off64_t>(bytes.size()));
            at = offset + bytes.size();
        }
        expected = crc32_combine64(expected, ZerosCrc(c.length - at),
                                   static_cast<z_off64_t>(c.length - at));

        EXPECT_EQ(Crc32("/proc/self/fd/" + std::to_string(fd)),
                  static_cast<std::uint32_t>(expected));
        ::close(fd);
    }
}

// Holes anywhere (before, across and between the chunks, and at the end) read as zeros.
TEST_F(Crc32Test, SparseFileEqualsItsBytes) {
    const std::string path = folder_ + "/sparse";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const off_t mebibyte = 1 << 20;
    std::string bytes(static_cast<std::size_t>(30 * mebibyte), '\0');
    for (off_t at : {3 * mebibyte + 5, 7 * mebibyte + mebibyte / 2, 20 * mebibyte - 1}) {
        const std::string data(static_cast<std::size_t>(mebibyte), static_cast<char>(at));
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), mebibyte);
        bytes.replace(static_cast<std::size_t>(at), data.size(), data);
    }
    ASSERT_EQ(::ftruncate(fd, 30 * mebibyte), 0);
    ::close(fd);
    EXPECT_EQ(Crc32(path), ZlibCrc(bytes));
}

// A pipe has no length to go by: it is read to its end.
TEST(Crc32, PipeIsReadToItsEnd) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes(3 << 20, 'p');
    std::thread writer([&] {
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
    });
    EXPECT_EQ(Crc32(ends[0]), ZlibCrc(bytes));
    writer.join();
    ::close(ends[0]);
}

// A file cut short while it is being checksummed must not crash the tool (pages of a
// mapping past the new end fault); the checksum then covers what could still be read.
TEST_F(Crc32Test, SurvivesTheFileShrinkingMeanwhile) {
    const std::string bytes(16 << 20, 'a');
    const std::string path = write(bytes);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::thread shrinker([&] {
        while (!stop) {
            EXPECT_EQ(::ftruncate(fd, 1 << 20), 0);
            ::usleep(100);
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0),
                      static_cast<ssize_t>(bytes.size()));
            ::usleep(100);
        }
    });
    for (int i = 0; i < 100; ++i)
        Crc32(path);
    stop = true;
    shrinker.join();
    ::close(fd);
    EXPECT_EQ(Crc32(path), ZlibCrc(bytes));
}
