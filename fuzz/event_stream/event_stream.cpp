// The event stream: its line cutter alone, then the agent's controller with stand-ins for
// everything around it. However the service's bytes are cut into reads, the cutter gives
// the same lines as from one read: the bytes between line feeds, as valid UTF-8, unchanged
// where they already were. And wherever the connection ends and is reopened, the controller
// shows the same balloons, texts and menu, writes nothing and opens no short connection.
#include "CorrimontMenulet/protocol/LineCutter.h"
#include "CorrimontMenulet/protocol/ServiceMessage.h"
#include "tests/agent/FakePlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using platform::net::StreamEvent;
namespace protocol = menulet::protocol;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "event_stream: %s\n", what);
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

// The cutter's lines checked against the bytes themselves, and each line's message.
void checkLines(std::string_view bytes, std::string_view sizes) {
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
}

struct Seen {
    std::size_t balloons = 0;
    std::string text;
    std::vector<std::string> menu;
    fake::Journal journal;
    bool operator==(const Seen&) const = default;
};

// One controller, fed the connections' bytes; sizes (cycled) cut each into deliveries, or
// each goes whole when there are none.
Seen feed(const std::vector<std::string_view>& connections, std::string_view sizes) {
    fake::Platform p;
    auto controller = p.makeController();
    controller->awakeFromNib();
    p.journal.clear();
    std::size_t turn = 0;
    for (std::size_t c = 0; c < connections.size(); ++c) {
        // A connection that brought nothing is retried after a pause, not at once.
        while (!p.streams.current() && p.runLoop.nextDue())
            p.runLoop.advance(*p.runLoop.nextDue());
        auto* stream = p.streams.current();
        if (!stream)
            fail("no event stream open");
        stream->emit(StreamEvent::openCompleted);
        std::string_view bytes = connections[c];
        while (!bytes.empty()) {
            const std::size_t want =
                sizes.empty()
                    ? bytes.size()
                    : std::size_t(static_cast<unsigned char>(sizes[turn++ % sizes.size()])) + 1;
            const auto piece = bytes.substr(0, want);
            bytes.remove_prefix(piece.size());
            stream->deliver(std::string(piece));
        }
        if (c + 1 < connections.size())
            stream->emit(StreamEvent::endEncountered);
    }
    Seen seen{p.balloons.made.size(), p.textField.text, {}, p.journal};
    for (const auto& item : p.menu.items)
        seen.menu.push_back(item.title + "#" + std::to_string(item.tag));
    return seen;
}

} // namespace

// Input: a count n, n bytes of delivery sizes, then the service's bytes; a 0x1E byte ends one
// connection (its half line is lost with it) and the next one opens.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 64 * 1024)
        return 0;
    const std::size_t n = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string_view sizes(reinterpret_cast<const char*>(data + 1), n);
    std::string_view rest(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
    std::vector<std::string_view> connections;
    for (auto cut = rest.find('\x1e'); cut != std::string_view::npos; cut = rest.find('\x1e')) {
        connections.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    connections.push_back(rest);

    checkLines(std::string_view(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n), sizes);

    const Seen whole = feed(connections, {});
    if (!whole.journal.empty())
        fail("the event stream caused a short connection or a child program");
    if (feed(connections, sizes) != whole)
        fail("what the agent shows depends on how the bytes were delivered");
    return 0;
}
