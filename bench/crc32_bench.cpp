// Crc32 over a file in the page cache, against reading the same file with no checksum, the
// old road (ISA-L over mapped windows), one thread reading into a buffer and checksumming
// it with ISA-L, and zlib's crc32 over read blocks. The methods take turns, round after
// round, so a change in the machine's load falls on all of them alike; each figure is the
// median of its rounds and its ratio to the faster plain read of the same rounds.
// Two cases, as the page cache holds them differently: the file just written by the
// benchmark (small pages), then, as root, read back from disk after the cache was dropped
// (large folios).
// Usage: crc32_bench FILE [MIB=512] [ROUNDS=9]; FILE is written anew and left behind.

#include "transfer/Crc32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <isa-l/crc.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

std::string benchFile;
std::uint64_t fileSize = 0;

template <typename Consume> void ReadInBlocks(std::size_t blockSize, Consume consume) {
    const int fd = ::open(benchFile.c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    std::vector<unsigned char> block(blockSize);
    ssize_t got;
    while ((got = ::read(fd, block.data(), block.size())) > 0)
        consume(block.data(), static_cast<std::size_t>(got));
    ::close(fd);
}

std::uint32_t PlainRead(std::size_t blockSize) {
    std::uint64_t total = 0;
    ReadInBlocks(blockSize, [&](const unsigned char*, std::size_t n) { total += n; });
    return static_cast<std::uint32_t>(total);
}

std::uint32_t ReadAndIsal() {
    std::uint32_t crc = 0;
    ReadInBlocks(128 << 10, [&](const unsigned char* data, std::size_t n) {
        crc = crc32_gzip_refl(crc, data, n);
    });
    return crc;
}

std::uint32_t ReadAndZlib() {
    uLong crc = 0;
    ReadInBlocks(256 << 10,
                 [&](const unsigned char* data, std::size_t n) { crc = crc32_z(crc, data, n); });
    return static_cast<std::uint32_t>(crc);
}

// The road Crc32 took before: ISA-L straight over 2 MiB mapped windows.
std::uint32_t MappedWindows() {
    const int fd = ::open(benchFile.c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    std::uint32_t crc = 0;
    const std::uint64_t window = 2 << 20;
    for (std::uint64_t offset = 0; offset < fileSize; offset += window) {
        const auto length = static_cast<std::size_t>(std::min(window, fileSize - offset));
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                              static_cast<off_t>(offset));
        if (mapped == MAP_FAILED)
            std::abort();
        crc = crc32_gzip_refl(crc, static_cast<const unsigned char*>(mapped), length);
        ::munmap(mapped, length);
    }
    ::close(fd);
    return crc;
}

struct Method {
    const char* name;
    std::function<std::uint32_t()> run;
    bool isPlainRead;
};

void MakeFile(std::uint64_t size) {
    std::FILE* out = std::fopen(benchFile.c_str(), "wb");
    if (!out)
        std::abort();
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < size; written += 1 << 20) {
        for (auto& word : block)
            word = random();
        std::fwrite(block.data(), 1, 1 << 20, out);
    }
    std::fclose(out);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void RunCase(const char* title, const std::vector<Method>& methods, int rounds) {
    std::vector<std::vector<double>> seconds(methods.size());
    std::vector<std::uint32_t> results(methods.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t m = 0; m < methods.size(); ++m) {
            const auto start = std::chrono::steady_clock::now();
            results[m] = methods[m].run();
            seconds[m].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // Per round, the faster of the plain reads is the yardstick.
    std::vector<double> plain(static_cast<std::size_t>(rounds), 1e9);
    for (std::size_t m = 0; m < methods.size(); ++m)
        if (methods[m].isPlainRead)
            for (int r = 0; r < rounds; ++r)
                plain[r] = std::min(plain[r], seconds[m][r]);

    std::printf("\n%s (%d rounds, %.0f MiB)\n", title, rounds,
                static_cast<double>(fileSize) / 1048576.0);
    std::printf("%-40s %10s %10s %12s\n", "method", "median s", "GB/s", "vs plain read");
    for (std::size_t m = 0; m < methods.size(); ++m) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(seconds[m][r] / plain[r]);
        const double median = Median(seconds[m]);
        std::printf("%-40s %10.4f %10.2f %12.2f", methods[m].name, median,
                    static_cast<double>(fileSize) / median / 1e9, Median(ratios));
        if (!methods[m].isPlainRead && results[m] != results.back())
            std::printf("   checksum differs!");
        std::printf("\n");
    }
}

bool DropPageCache() {
    ::sync();
    std::FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!control)
        return false;
    const bool dropped = std::fputs("3", control) >= 0;
    return std::fclose(control) == 0 && dropped;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [MIB=512] [ROUNDS=9]\n", argv[0]);
        return 2;
    }
    benchFile = argv[1];
    fileSize = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512) << 20;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;

    const std::vector<Method> methods{
        {"plain read(2), 128 KiB blocks", [] { return PlainRead(128 << 10); }, true},
        {"plain read(2), 1 MiB blocks", [] { return PlainRead(1 << 20); }, true},
        {"Crc32 (two threads, read + ISA-L)", [] { return haulquill::Crc32(benchFile); }, false},
        {"old road: ISA-L over 2 MiB mappings", MappedWindows, false},
        {"one thread: read(2) 128 KiB + ISA-L", ReadAndIsal, false},
        {"read(2) 256 KiB + zlib crc32", ReadAndZlib, false},
    };

    MakeFile(fileSize);
    RunCase("File just written", methods, rounds);

    if (!DropPageCache()) {
        std::printf("\n(not root: the case of a file read back from disk is left out)\n");
        return 0;
    }
    PlainRead(1 << 20); // back into the page cache, from disk
    RunCase("File read back after the page cache was dropped", methods, rounds);
    return 0;
}
