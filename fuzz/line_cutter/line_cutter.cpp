// The event stream's line cutter and the message reading behind it. However the bytes are
// cut into reads, the lines that come out are the same as from one read: the bytes between
// line feeds, as valid UTF-8, unchanged where they already were. Every line is then
// classified as the agent does on each line.
#include "LineCutter.h"
#include "ServiceMessage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "line_cutter: %s\n", what);
    std::abort();
}

// Strict UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

std::vector<std::string> cut(std::string_view bytes, std::string_view sizes, std::size_t& pending) {
    protocol::LineCutter cutter;
    std::vector<std::string> lines;
    std::size_t turn = 0;
    while (!bytes.empty()) {
        // Reads of 1 to 256 bytes in the given pattern; a whole read when no pattern is given.
        const std::size_t want =
            sizes.empty()
                ? bytes.size()
                : std::size_t(static_cast<unsigned char>(sizes[turn++ % sizes.size()])) + 1;
        const auto read = bytes.substr(0, want);
        bytes.remove_prefix(read.size());
        for (auto& line : cutter.append(read))
            lines.push_back(std::move(line));
    }
    pending = cutter.pending();
    return lines;
}

} // namespace

// Input: a count n, then n bytes of read sizes, then the stream's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t n = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string_view sizes(reinterpret_cast<const char*>(data + 1), n);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);

    std::size_t pendingWhole = 0, pendingCut = 0;
    const auto whole = cut(bytes, {}, pendingWhole);
    const auto pieces = cut(bytes, sizes, pendingCut);
    if (whole != pieces || pendingWhole != pendingCut)
        fail("the lines depend on how the bytes were cut into reads");

    const auto lastLf = bytes.rfind('\n');
    const std::size_t expectedPending =
        lastLf == std::string_view::npos ? bytes.size() : bytes.size() - lastLf - 1;
    if (pendingWhole != expectedPending)
        fail("the bytes waiting for a line feed are miscounted");

    std::size_t start = 0, index = 0;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos;
         start = lf + 1, lf = bytes.find('\n', start), ++index) {
        if (index >= whole.size())
            fail("a line went missing");
        const auto raw = bytes.substr(start, lf - start);
        const std::string& line = whole[index];
        if (!validUtf8(line))
            fail("a line came out as invalid UTF-8");
        if (validUtf8(raw) && line != raw)
            fail("a valid line was changed");
        const auto message = protocol::classify(line);
        if (const auto* show = std::get_if<protocol::message::ShowText>(&message)) {
            if (!line.ends_with(show->text) || !validUtf8(show->text))
                fail("the text to show is not a well-formed tail of its line");
        }
    }
    if (index != whole.size())
        fail("more lines than line feeds");
    return 0;
}
