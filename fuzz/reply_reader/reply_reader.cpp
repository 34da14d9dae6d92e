// The console reply reader, driven as the agent drives it: read after read until a reply is
// found, the text stops being ASCII, or the limit is reached. The outcome must match a plain
// search of the text for the reply line, taken at the end of the first read that completes it.
#include "CorrimontMenulet/protocol/ReplyReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace protocol = menulet::protocol;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "reply_reader: %s\n", what);
    std::abort();
}

struct Outcome {
    bool found = false;
    bool handled = true;
    bool operator==(const Outcome&) const = default;
};

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first reply line in text: its digit, or nothing.
std::optional<char> firstReply(std::string_view text) {
    const auto one = text.find("gotoresult:1\n");
    const auto zero = text.find("gotoresult:0\n");
    if (one == zero)
        return std::nullopt;
    return one < zero ? '1' : '0';
}

} // namespace

// Input: the limit's low byte, a count n, n bytes of read sizes, then what the peer sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t limit = 16 + data[0] * 16;
    const std::size_t n = std::min<std::size_t>(data[1] % 16, size - 2);
    const std::string_view sizes(reinterpret_cast<const char*>(data + 2), n);
    std::string_view rest(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);
    const std::string_view all = rest;

    protocol::ReplyReader reader(limit);
    Outcome got, expected;
    bool expectedDone = false;
    std::size_t received = 0, turn = 0;
    while (!rest.empty()) {
        const std::size_t want =
            sizes.empty()
                ? rest.size()
                : std::size_t(static_cast<unsigned char>(sizes[turn++ % sizes.size()])) + 1;
        const auto read = rest.substr(0, want);
        rest.remove_prefix(read.size());
        received += read.size();
        const auto text = reader.append(read);

        const auto soFar = all.substr(0, received);
        if (ascii(soFar) != text.has_value() || (text && *text != soFar))
            fail("the text handed back is not everything received, exactly when it is ASCII");
        if (!ascii(soFar)) {
            expectedDone = true;
        } else if (const auto digit = firstReply(soFar)) {
            expected = {true, *digit == '1'};
            expectedDone = true;
        } else if (received >= limit) {
            expectedDone = true;
        }
        got = {reader.found(), reader.handled()};
        if (got != expected)
            fail("the reply read differs from a plain search");
        if (reader.exhausted() != (!expected.found && received >= limit))
            fail("the limit is misjudged");
        if (expectedDone)
            break;
    }
    return 0;
}
