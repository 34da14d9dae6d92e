#pragma once
// What the files layer says of a change it was asked to make: done, or why not.

#include <string>
#include <utility>

namespace platform::files {

struct [[nodiscard]] Outcome {
    bool ok = true;
    std::string why; // what failed, for the log; empty when ok

    static Outcome done() { return {}; }
    static Outcome failed(std::string why) { return {false, std::move(why)}; }
};

} // namespace platform::files
