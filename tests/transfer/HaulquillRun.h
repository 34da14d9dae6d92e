#pragma once
// Runs the real Haulquill binary and takes its output apart.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// One command line: the eleven positions after the program's path, then any extra ones.
struct Call {
    std::string key = "K-1";
    std::string pid = "PID-2";
    std::string username = "someone";
    std::string fileName;
    std::string path = "/Users/someone/Documents";
    std::string pcDescription = "desk pc";
    std::string lastModified = "1700000000";
    std::string fileSize = "42";
    std::string speed = "0";
    std::string url;
    std::string transaction = "upload";
    std::vector<std::string> extra;

    std::vector<std::string> positions() const; // positions 1 and on
};

struct RunResult {
    std::string output; // standard output and standard error, as they came
    std::optional<int> exitStatus;
};

// environment: "NAME=VALUE" settings added to the test's own.
RunResult RunHaulquill(const std::vector<std::string>& positions,
                       const std::vector<std::string>& environment = {});
inline RunResult RunHaulquill(const Call& call) {
    return RunHaulquill(call.positions());
}

// Starts Haulquill with its output thrown away; the caller waits for it.
pid_t StartHaulquill(const std::vector<std::string>& positions,
                     const std::vector<std::string>& environment = {});

// The settings that preload a library of the tests' into Haulquill.
std::vector<std::string> Preloading(const std::string& library);

// The echo lines Haulquill must print first: positions 0 to 11 of those given.
std::string EchoLines(const std::vector<std::string>& positions);

// The output without its progress lines, which vary in number; each removed line must be
// "progress:<done>\t<total>\n" with decimal numbers, else it is kept (and fails a compare).
std::string WithoutProgress(const std::string& output);
// The progress lines' (done, total) pairs in order.
std::vector<std::pair<long long, long long>> ProgressPairs(const std::string& output);
