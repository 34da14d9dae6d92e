// osascript FILE: runs the script in FILE and prints its result, if any.

#include "platform/files/Files.h"
#include "platform/script/Script.h"

#include <cstdio>

// Exits with 2 for a wrong argument count, 1 when the file cannot be read or the script fails, and
// 0 otherwise. The printed line feed replaces the one run strips from a command's output.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: osascript FILE\n");
        return 2;
    }
    const auto source = platform::files::readAll(argv[1]);
    if (!source) {
        std::fprintf(stderr, "osascript: cannot read %s\n", argv[1]);
        return 1;
    }
    try {
        const std::string result = platform::script::run(*source);
        if (!result.empty())
            std::printf("%s\n", result.c_str());
    } catch (const platform::script::Error& e) {
        std::fprintf(stderr, "osascript: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
