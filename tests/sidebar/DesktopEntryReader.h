#pragma once
// A reader of desktop-entry files (as .directory files are), written for the tests from the
// format's rules alone: groups of "key=value" lines, "#" comments, blank lines, and the
// escapes \s \n \t \r \\ in values. Anything else, a key twice in a group or a key before
// any group, makes the file unreadable (nullopt).

#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace desktop_entry {

using Groups = std::map<std::string, std::map<std::string, std::string>>;

inline std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

inline std::optional<std::string> unescape(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\', out += value[i];
        }
    }
    return out;
}

inline std::optional<Groups> read(const std::string& text) {
    Groups groups;
    std::string group;
    bool inGroup = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        if (t[0] == '[') {
            if (t.back() != ']' || groups.count(t.substr(1, t.size() - 2)))
                return std::nullopt;
            group = t.substr(1, t.size() - 2);
            groups[group];
            inGroup = true;
            continue;
        }
        const auto equals = t.find('=');
        if (!inGroup || equals == std::string::npos)
            return std::nullopt;
        const std::string key = trim(t.substr(0, equals));
        auto value = unescape(trim(t.substr(equals + 1)));
        if (key.empty() || !value || groups[group].count(key))
            return std::nullopt;
        groups[group][key] = *value;
    }
    return groups;
}

} // namespace desktop_entry
