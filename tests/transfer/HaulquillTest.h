#pragma once
// Fixture for the tests that run Haulquill against the stand-in backup server: one server
// per test suite, a fresh folder per test, and the requests each test caused.

#include "tests/transfer/BackupServer.h"
#include "tests/transfer/HaulquillRun.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <zlib.h>

class HaulquillTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new BackupServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        char pattern[] = "/tmp/haulquill-test-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder_ = pattern;
        seen_ = server_->requests().size();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Requests the server logged since the test began (or the last call).
    std::vector<LoggedRequest> newRequests() {
        auto all = server_->requests();
        std::vector<LoggedRequest> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_),
                                         all.end());
        seen_ = all.size();
        return fresh;
    }

    // Waits (up to ten seconds) until the server has logged a new request.
    std::vector<LoggedRequest> waitForRequests() {
        std::vector<LoggedRequest> requests;
        for (int i = 0; i < 500 && requests.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            requests = newRequests();
        }
        return requests;
    }

    std::string makeFile(const std::string& name, const std::string& bytes) const {
        std::string path = folder_ + "/" + name;
        WriteFile(path, bytes);
        return path;
    }

    // Names in the test's folder, sorted: shows leftovers such as temporary files.
    std::vector<std::string> folderListing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string RandomBytes(std::size_t size, unsigned seed = 1) {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        return bytes;
    }

    static std::uint32_t ZlibCrc(const std::string& bytes) {
        return static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    }

    static std::vector<std::string> PartNames(const LoggedRequest& request) {
        std::vector<std::string> names;
        for (const auto& part : request.parts)
            names.push_back(part.name);
        return names;
    }

    static const LoggedPart* Part(const LoggedRequest& request, const std::string& name) {
        for (const auto& part : request.parts)
            if (part.name == name)
                return &part;
        return nullptr;
    }

    static std::string Field(const LoggedRequest& request, const std::string& name) {
        const LoggedPart* part = Part(request, name);
        return part ? part->value : "<absent>";
    }

    static inline BackupServer* server_ = nullptr;
    std::string folder_;
    std::size_t seen_ = 0;
};
