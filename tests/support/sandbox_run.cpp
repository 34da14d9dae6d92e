// sandbox-run [--bind DIR]... -- COMMAND [ARG]...
// Runs a command in a throwaway sandbox root (see Sandbox.h); used by the demo and the
// end-to-end tests. Where no sandbox can be made here it says why and exits with 77, CTest's
// skip.
#include "tests/support/Sandbox.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    sandbox::Options options;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bind") == 0 && i + 1 < argc)
            options.binds.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: sandbox-run [--bind DIR]... -- COMMAND [ARG]...\n");
        return 2;
    }
    if (const auto reason = sandbox::unavailableReason()) {
        std::fprintf(stderr, "SKIP: %s\n", reason->c_str());
        return 77;
    }
    return sandbox::exec({argv + i, argv + argc}, options);
}
