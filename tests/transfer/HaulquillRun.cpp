#include "tests/transfer/HaulquillRun.h"

#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <string_view>

extern char** environ;

std::vector<std::string> Call::positions() const {
    // The order is the command line's: key becomes argv[1], transaction argv[11], and extra starts
    // at argv[12].
    std::vector<std::string> all{key,   pid,           username,     fileName,
                                 path,  pcDescription, lastModified, fileSize,
                                 speed, url,           transaction};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

RunResult RunHaulquill(const std::vector<std::string>& positions,
                       const std::vector<std::string>& environment) {
    platform::process::Options options;
    options.stdinFromNull = true;
    options.mergeStderr = true;
    if (environment.empty()) {
        auto result = platform::process::run(HAULQUILL_BIN, positions, options);
        return {result.output, result.exitStatus};
    }
    std::vector<std::string> args = environment; // through env(1), which execs the program
    args.push_back(HAULQUILL_BIN);
    args.insert(args.end(), positions.begin(), positions.end());
    auto result = platform::process::run("/usr/bin/env", args, options);
    return {result.output, result.exitStatus};
}

pid_t StartHaulquill(const std::vector<std::string>& positions,
                     const std::vector<std::string>& environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{HAULQUILL_BIN};
    args.insert(args.end(), positions.begin(), positions.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = environment;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const auto overridden = std::any_of(settings.begin(), settings.end(), [&](auto& s) {
            return entry.substr(0, entry.find('=') + 1) == s.substr(0, s.find('=') + 1);
        });
        if (!overridden)
            envp.push_back(*e);
    }
    for (auto& s : settings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, HAULQUILL_BIN, &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<std::string> Preloading(const std::string& library) {
    // A sanitized build wants its runtime first; the preloaded library needs none.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" + library,
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"};
}

std::string EchoLines(const std::vector<std::string>& positions) {
    std::string lines = "argv[0]: " HAULQUILL_BIN "\n";
    // Stops at argv[11]: with fourteen positions, the last three get no line here.
    for (std::size_t i = 0; i < positions.size() && i < 11; ++i)
        lines += "argv[" + std::to_string(i + 1) + "]: " + positions[i] + "\n";
    return lines;
}

namespace {
const std::regex progressLine("^progress:(\\d+)\t(\\d+)\n");
}

std::string WithoutProgress(const std::string& output) {
    std::string kept;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // The newline stays with its line. An unfinished last line runs to the end of the output,
        // cannot match the pattern, and is therefore kept.
        end = end == std::string::npos ? output.size() : end + 1;
        std::string line = output.substr(start, end - start);
        if (!std::regex_match(line, progressLine))
            kept += line;
        start = end;
    }
    return kept;
}

std::vector<std::pair<long long, long long>> ProgressPairs(const std::string& output) {
    std::vector<std::pair<long long, long long>> pairs;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end + 1;
        std::smatch m;
        // The match refers into this string, so it needs a name and must outlive m.
        std::string line = output.substr(start, end - start);
        if (std::regex_match(line, m, progressLine))
            pairs.emplace_back(std::stoll(m[1]), std::stoll(m[2]));
        start = end;
    }
    return pairs;
}
