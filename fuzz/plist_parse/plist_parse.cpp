// Property-list loading in all three forms. Whatever is read must write out as binary, the same
// for a copy of the tree, and that binary must read back into a tree that writes out byte for
// byte the same.
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/OpenStepReader.h"
#include "platform/plist/Parse.h"
#include "platform/plist/Tree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace plist = platform::plist;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "plist_parse: %s\n", what);
    std::abort();
}

void checkRoundTrip(const plist::ParseResult& parsed) {
    if (parsed.tree.empty()) {
        if (parsed.error.empty())
            fail("no tree and no reason");
        return;
    }
    const auto first = plist::toBinary(parsed.tree.root());
    if (!first.error.empty())
        return; // refused (a string that is not UTF-8): nothing garbled is written
    if (first.bytes.substr(0, 8) != "bplist00")
        fail("binary output without its header");
    // The same tree elsewhere in memory: the bytes must not depend on where values lie.
    if (plist::toBinary(plist::Tree::copyOf(parsed.tree.root()).root()).bytes != first.bytes)
        fail("binary output differs for a copy of the same tree");
    const auto reread = plist::parse(first.bytes);
    if (reread.tree.empty() || reread.format != plist::Format::Binary)
        fail("our own binary output does not read back");
    const auto second = plist::toBinary(reread.tree.root());
    if (!second.error.empty() || second.bytes != first.bytes)
        fail("binary output changes on a second round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkRoundTrip(plist::parse(bytes));
    // The OpenStep reader also on text the format sniffing would hand to libplist.
    if (!bytes.empty() && (bytes[0] == '<' || bytes[0] == 'b'))
        checkRoundTrip(plist::parseOpenStep(bytes));
    return 0;
}
