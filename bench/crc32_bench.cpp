// Crc32 over a file in the page cache, against reading the same file with no checksum, the
// byte-at-a-time table loop and zlib's crc32 over the same blocks.
// Usage: crc32_bench FILE [benchmark options]; FILE is made (1 GiB) when missing.

#include "Crc32.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

std::string benchFile;
std::int64_t fileSize = 0;

template <typename Consume> void ReadInBlocks(std::size_t blockSize, Consume consume) {
    int fd = ::open(benchFile.c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    std::vector<unsigned char> block(blockSize);
    ssize_t got;
    while ((got = ::read(fd, block.data(), block.size())) > 0)
        consume(block.data(), static_cast<std::size_t>(got));
    ::close(fd);
}

void PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t total = 0;
        ReadInBlocks(static_cast<std::size_t>(state.range(0)),
                     [&](const unsigned char*, std::size_t n) { total += n; });
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void HaulquillCrc32(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(benchFile));
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void ZlibCrc32(benchmark::State& state) {
    for (auto _ : state) {
        uLong crc = 0;
        ReadInBlocks(256 * 1024, [&](const unsigned char* data, std::size_t n) {
            crc = crc32_z(crc, data, n);
        });
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void ByteTableLoop(benchmark::State& state) {
    static constexpr auto table = MakeTable();
    for (auto _ : state) {
        std::uint32_t crc = 0xFFFFFFFFu;
        ReadInBlocks(256 * 1024, [&](const unsigned char* data, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
        });
        benchmark::DoNotOptimize(crc ^ 0xFFFFFFFFu);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void MakeFile(const std::string& path, std::int64_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::int64_t written = 0; written < size; written += 1 << 20) {
        for (auto& word : block)
            word = random();
        std::fwrite(block.data(), 1, 1 << 20, out);
    }
    std::fclose(out);
}

} // namespace

BENCHMARK(PlainRead)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(HaulquillCrc32)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrc32)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ByteTableLoop)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [benchmark options]\n", argv[0]);
        return 2;
    }
    benchFile = argv[1];
    struct stat info {};
    if (::stat(benchFile.c_str(), &info) != 0) {
        MakeFile(benchFile, std::int64_t{1} << 30);
        ::stat(benchFile.c_str(), &info);
    }
    fileSize = info.st_size;
    ReadInBlocks(1 << 20, [](const unsigned char*, std::size_t) {}); // into the page cache
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
