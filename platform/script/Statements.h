#pragma once
// The parsed form of a script: the statements the runner knows, in order.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::script {

// `do shell script "text" [with administrator privileges]`
struct ShellStatement {
    std::string text;
    bool administrator = false;
};

// `make new login item at end with properties {path:…, hidden:…}` told to System Events.
struct LoginItemStatement {
    std::string path;
    bool hidden = false;
};

using Statement = std::variant<ShellStatement, LoginItemStatement>;

// Throws Error naming the line of the first thing it does not understand.
std::vector<Statement> parse(std::string_view source);

} // namespace platform::script
