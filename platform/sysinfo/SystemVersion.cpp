#include "platform/sysinfo/SystemVersion.h"

#include "platform/files/Files.h"
#include "platform/plist/Parse.h"

#include <optional>
#include <sstream>

namespace platform::sysinfo {
namespace {

// Version files take a few hundred bytes; no more than a MiB of one is read.
constexpr files::ReadLimits kVersionFileLimits{.maxBytes = 1 << 20};

std::optional<std::string> fromSystemVersionPlist(const std::string& path) {
    const auto bytes = files::readAll(path, kVersionFileLimits);
    if (!bytes)
        return std::nullopt;
    const auto parsed = plist::parse(*bytes);
    if (parsed.tree.empty())
        return std::nullopt;
    const auto root = parsed.tree.root();
    const auto version = root.find("ProductVersion");
    if (!version || !version->string())
        return std::nullopt;
    std::string text = "Version " + *version->string();
    if (const auto build = root.find("ProductBuildVersion"); build && build->string())
        text += " (Build " + *build->string() + ")";
    return text;
}

// A value of os-release: shell-like, optionally quoted, backslash escapes in double quotes.
std::string unquote(const std::string& value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.back() != value.front())
        return value;
    const std::string inner = value.substr(1, value.size() - 2);
    if (value.front() == '\'')
        return inner;
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size())
            ++i;
        out.push_back(inner[i]);
    }
    return out;
}

std::optional<std::string> prettyName(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        const auto text = files::readAll(path, kVersionFileLimits);
        if (!text)
            continue;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("PRETTY_NAME=", 0) == 0)
                return unquote(line.substr(12));
        return "Linux"; // the name os-release itself defaults to
    }
    return std::nullopt;
}

} // namespace

std::string operatingSystemVersion(const Sources& sources) {
    if (auto text = fromSystemVersionPlist(sources.systemVersionPlist))
        return *text;
    // No kernel release: releases such as 6.10.5 hold "10.5", which picks the legacy layout.
    return prettyName(sources.osRelease).value_or("Linux");
}

} // namespace platform::sysinfo
