// The binary property-list writer on a large file manager's preferences file of the usual
// shape: recent folders with their bookmarks, a history of typed paths, desktop positions of
// many volumes, a long list of numbers and the toolbar. The file is written once and read
// back, so the tree is shaped as one read from disk (libplist's arrays read from a file have
// no index). Then it is written again and again: wall and CPU time per write, against
// libplist's own writer on the same tree, and the time to read the file.
//   plist_writer_bench [SCALE [ROUNDS]]   SCALE multiplies every list (default 1)
//   plist_writer_bench --write FILE MIB   writes such a file of about MIB MiB
//   plist_writer_bench --time FILE ROUNDS OUT
//       reads FILE, writes it ROUNDS times with ours and with libplist's writer, prints
//       "ours WALL CPU libplist WALL CPU" (ms, medians) and leaves our bytes in OUT
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/Parse.h"
#include "platform/plist/Tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace plist = platform::plist;

namespace {

struct Times {
    double wall;
    double cpu;
};

// The median of rounds runs of body, wall and process CPU time in milliseconds.
Times median(int rounds, const std::function<void()>& body) {
    std::vector<double> walls, cpus;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        body();
        cpus.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        walls.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// A bookmark's bytes: of the usual size, different for each folder.
std::string bookmark(int i) {
    std::string bytes = "book" + std::to_string(i) + ";";
    const std::size_t named = bytes.size();
    bytes.resize(800);
    for (std::size_t k = named; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>((i * 131 + static_cast<int>(k) * 7) & 0xFF);
    return bytes;
}

plist::Tree preferences(double scale) {
    const auto times = [&](int count) { return static_cast<int>(count * scale); };
    plist::Tree root = plist::Tree::dictionary();
    plist::Node top = root.root();
    top.set("ShowPathbar", plist::Tree::integer(1));
    top.set("FXDefaultSearchScope", plist::Tree::string("SCcf"));

    plist::Tree recent = plist::Tree::array();
    for (int i = 0; i < times(1500); ++i) {
        plist::Tree entry = plist::Tree::dictionary();
        entry.root().set("name", plist::Tree::string("Project " + std::to_string(i)));
        entry.root().set("file-bookmark", plist::Tree::data(bookmark(i)));
        recent.root().append(std::move(entry));
    }
    top.set("FXRecentFolders", std::move(recent));

    plist::Tree history = plist::Tree::array();
    for (int i = 0; i < times(20000); ++i)
        history.root().append(plist::Tree::string("/Users/tester/Projects/p" + std::to_string(i) +
                                                  "/src/module" + std::to_string(i % 37)));
    top.set("GoToFieldHistory", std::move(history));

    plist::Tree volumes = plist::Tree::dictionary();
    for (int i = 0; i < times(3000); ++i) {
        plist::Tree where = plist::Tree::dictionary();
        where.root().set("AnchorRelativeTo", plist::Tree::integer(1));
        where.root().set("ScreenID", plist::Tree::integer(0));
        where.root().set("xRelative", plist::Tree::integer(-(i % 900)));
        where.root().set("yRelative", plist::Tree::integer(40 + i % 700));
        volumes.root().set("Backup Disk " + std::to_string(i) + "_0x1.d1a94p+30", std::move(where));
    }
    top.set("FXDesktopVolumePositions", std::move(volumes));

    plist::Tree offsets = plist::Tree::array();
    for (int i = 0; i < times(15000); ++i)
        offsets.root().append(plist::Tree::integer(i * 37 % 100003));
    top.set("FXIconViewGridOffsets", std::move(offsets));

    plist::Tree toolbar = plist::Tree::dictionary();
    toolbar.root().set("TB Display Mode", plist::Tree::integer(2));
    plist::Tree items = plist::Tree::array();
    for (const char* id : {"com.apple.finder.BACK", "com.apple.finder.SWCH", "NSToolbarSpaceItem",
                           "com.apple.finder.ACTN", "com.apple.finder.SRCH"})
        items.root().append(plist::Tree::string(id));
    toolbar.root().set("TB Item Identifiers", std::move(items));
    top.set("NSToolbar Configuration Browser", std::move(toolbar));
    return root;
}

} // namespace

Times libplistWriter(int rounds, const plist::Tree& tree) {
    return median(rounds, [&] {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(tree.root().raw(), &bytes, &length);
        std::free(bytes);
    });
}

// The scale giving a file of about mib MiB: scale 1 gives 2.44 MiB.
int writeFile(const char* path, double mib) {
    const std::string bytes = plist::toBinary(preferences(mib / 2.442).root()).bytes;
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes.empty() ? 1 : 0;
}

int timeFile(const char* path, int rounds, const char* out) {
    std::stringstream whole;
    whole << std::ifstream(path, std::ios::binary).rdbuf();
    const auto read = plist::parse(whole.str());
    if (read.tree.empty()) {
        std::fprintf(stderr, "%s does not read: %s\n", path, read.error.c_str());
        return 1;
    }
    std::string written;
    const Times ours = median(rounds, [&] { written = plist::toBinary(read.tree.root()).bytes; });
    const Times theirs = libplistWriter(rounds, read.tree);
    std::ofstream(out, std::ios::binary) << written;
    std::printf("ours %.1f %.1f libplist %.1f %.1f\n", ours.wall, ours.cpu, theirs.wall,
                theirs.cpu);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write")
        return writeFile(argv[2], std::atof(argv[3]));
    if (argc == 5 && std::string(argv[1]) == "--time")
        return timeFile(argv[2], std::max(1, std::atoi(argv[3])), argv[4]);
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string file = plist::toBinary(preferences(scale).root()).bytes;
    plist::ParseResult read;
    const Times reading = median(rounds, [&] { read = plist::parse(file); });
    if (read.tree.empty()) {
        std::fprintf(stderr, "the file does not read back: %s\n", read.error.c_str());
        return 1;
    }
    std::string written;
    const Times ours = median(rounds, [&] { written = plist::toBinary(read.tree.root()).bytes; });
    if (written != file) {
        std::fprintf(stderr, "the file read back is written differently\n");
        return 1;
    }
    const Times theirs = libplistWriter(rounds, read.tree);
    std::printf("file: %zu bytes, scale %d, median of %d rounds (ms, wall / CPU)\n", file.size(),
                scale, rounds);
    std::printf("read:                 %8.1f / %8.1f\n", reading.wall, reading.cpu);
    std::printf("write (ours):         %8.1f / %8.1f\n", ours.wall, ours.cpu);
    std::printf("write (libplist's):   %8.1f / %8.1f\n", theirs.wall, theirs.cpu);
    std::printf("ours / libplist's:    %8.2f\n", ours.wall / theirs.wall);
    return 0;
}
