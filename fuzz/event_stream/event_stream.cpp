// The event stream through the agent's controller (stand-ins for everything around it):
// however the service's bytes are cut into deliveries, and wherever the connection ends and
// is reopened, the controller shows the same balloons, texts and menu, writes nothing and
// opens no short connection.
#include "FakePlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using platform::net::StreamEvent;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "event_stream: %s\n", what);
    std::abort();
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

    const Seen whole = feed(connections, {});
    if (!whole.journal.empty())
        fail("the event stream caused a short connection or a child program");
    if (feed(connections, sizes) != whole)
        fail("what the agent shows depends on how the bytes were delivered");
    return 0;
}
