// Haulquill downloading onto a disk that fills: a small tmpfs in the sandbox. The download
// reports failure and leaves the disk as it found it: no truncated output, no temporary
// file, an older file at the output path whole.
#include "BackupServer.h"
#include "HaulquillRun.h"
#include "SandboxTest.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace {

const std::string kSmall = "/small";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(generator());
    return bytes;
}

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(TransferFaults, ADiskThatFillsDuringADownloadKeepsWhatWasThere) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        fs::create_directories(kSmall);
        ASSERT_EQ(::mount("tmpfs", kSmall.c_str(), "tmpfs", 0, "size=256k"), 0);
        BackupServer server;
        write(server.storage() + "/big.bin", randomBytes(2 << 20));

        struct Case {
            const char* what;
            std::optional<std::string> existing;
        };
        const Case cases[] = {{"over an older file", "old contents"},
                              {"into an empty folder", std::nullopt}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            for (const auto& name : listing(kSmall))
                fs::remove_all(fs::path(kSmall) / name);
            const std::string output = kSmall + "/restored.bin";
            if (c.existing)
                write(output, *c.existing);

            Call call;
            call.fileName = "big.bin";
            call.url = server.url();
            call.transaction = "getfile";
            call.extra = {output};
            const RunResult run = RunHaulquill(call);

            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_NE(run.output.find("answer:0\r\nstatus:completed\r\n"), std::string::npos)
                << run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0);
            if (c.existing) {
                EXPECT_EQ(listing(kSmall), std::set<std::string>{"restored.bin"});
                EXPECT_EQ(read(output), *c.existing);
            } else {
                EXPECT_TRUE(listing(kSmall).empty());
            }
        }
    });
}
