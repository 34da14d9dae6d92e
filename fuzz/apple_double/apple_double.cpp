// Sidecar files and resource forks. Writing then reading gives back what was written; any
// file that reads can be edited, and the edited file reads back with the edit in place.
#include "platform/icons/AppleDouble.h"
#include "platform/icons/FinderInfo.h"
#include "platform/icons/ResourceFork.h"
#include "tests/sidebar/SidecarReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace icons = platform::icons;

namespace {

// Aborting is what makes libFuzzer report the input as a crash and keep it. As this never returns,
// callers may dereference an optional or pointer right after checking it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "apple_double: %s\n", what);
    std::abort();
}

bool sameResource(const icons::Resource& a, const icons::Resource& b) {
    return a.type == b.type && a.id == b.id && a.name == b.name && a.attributes == b.attributes &&
           a.data == b.data;
}

// A fork that serialises must read back with the same resources, and serialise the same.
void checkForkRoundTrip(const icons::ResourceFork& fork) {
    // A fork may refuse to serialise; that is an accepted outcome and ends the check. Only a fork
    // that gave bytes is held to the round trip.
    const auto bytes = fork.serialize();
    if (!bytes)
        return;
    const auto reread = icons::ResourceFork::parse(*bytes);
    if (!reread)
        fail("a serialised fork does not parse");
    const auto& a = fork.resources();
    const auto& b = reread->resources();
    if (a.size() != b.size())
        fail("resources lost or gained in a round trip");
    for (const auto& r : a) {
        const auto* found = reread->find(r.type, r.id);
        // Both sides are looked up with find instead of comparing with r: a parsed fork may hold
        // the same type and id twice, and find gives back just one of them, which need not be r.
        if (!found || !sameResource(*found, *fork.find(r.type, r.id)))
            fail("a resource changed in a round trip");
    }
    if (reread->serialize() != bytes)
        fail("a fork serialises differently after a round trip");
}

icons::FinderInfo someInfo(FuzzedDataProvider& in) {
    // Near the end of the input fewer than kSize bytes come back, so the rest is filled with zeros
    // and fromBytes gets a full block.
    auto raw = in.ConsumeBytesAsString(icons::FinderInfo::kSize);
    raw.resize(icons::FinderInfo::kSize, '\0');
    return icons::FinderInfo::fromBytes(raw);
}

// The high byte comes first: 0x69636E73 gives "icns".
std::string fourChars(std::uint32_t type) {
    return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

// What the tests' own reader, which shares nothing with the writer, finds in a new sidecar.
void checkWithIndependentReader(const std::string& sidecar, const icons::FinderInfo& info,
                                const icons::ResourceFork& fork, const std::string& forkBytes,
                                bool withFork) {
    const auto file = sidecar_reader::readAppleDouble(sidecar);
    if (!file || file->finderInfo() != info.bytes())
        fail("the independent reader finds other Finder information");
    if (!withFork)
        return;
    if (file->resourceFork() != forkBytes)
        fail("the independent reader finds another resource fork");
    const auto read = sidecar_reader::readResourceFork(forkBytes);
    if (!read || read->resources.size() != fork.resources().size())
        fail("the independent reader finds other resources");
    for (const auto& r : read->resources) {
        // Folds the characters back into a number, the first one highest. Without the unsigned
        // cast a byte from 0x80 up would sign-extend and overwrite the bits already gathered.
        // Comparing fourChars below also catches a type string that is not four characters long,
        // which the fold alone would hide.
        std::uint32_t type = 0;
        for (char c : r.type)
            type = (type << 8) | static_cast<unsigned char>(c);
        const auto* mine = fork.find(type, static_cast<std::int16_t>(r.id));
        if (!mine || fourChars(mine->type) != r.type || mine->name != r.name ||
            mine->attributes != r.attributes || mine->data != r.data)
            fail("the independent reader finds a resource changed");
    }
}

// Build a fork from the input, put it into a new sidecar, read both back.
void makeAndRead(FuzzedDataProvider& in) {
    const auto info = someInfo(in);
    icons::ResourceFork fork;
    const auto count = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < count; ++i) {
        icons::Resource r;
        // Three draws in four give the same type, so that one fork often holds several resources
        // of one type.
        r.type = in.ConsumeIntegralInRange<std::uint32_t>(0, 3) == 0
                     ? in.ConsumeIntegral<std::uint32_t>()
                     : 0x69636E73; // 'icns'
        r.id = in.ConsumeIntegral<std::int16_t>();
        // Up to 300 bytes, past the 255 that a name's one-byte length in a resource fork can
        // express.
        if (in.ConsumeBool())
            r.name = in.ConsumeRandomLengthString(300);
        r.attributes = in.ConsumeIntegral<std::uint8_t>();
        r.data = in.ConsumeRandomLengthString(4096);
        fork.put(std::move(r));
    }
    checkForkRoundTrip(fork);
    const auto forkBytes = fork.serialize();
    if (!forkBytes)
        return;
    // A fork without resources is passed as no fork at all, even though it serialised. The view
    // given to make points into forkBytes, which outlives the call.
    const bool withFork = !fork.resources().empty();
    const auto sidecar = icons::AppleDouble::make(
        info, withFork ? std::optional<std::string_view>(*forkBytes) : std::nullopt);
    // At most 8 resources of 4096 data bytes and 300 name bytes, about 35 KB, so a refusal counts
    // as a failure.
    if (!sidecar)
        fail("a small fork did not fit a new sidecar");
    const auto parsed = icons::AppleDouble::parse(*sidecar);
    if (!parsed)
        fail("a new sidecar does not parse");
    if (!parsed->finderInfo() || parsed->finderInfo()->bytes() != info.bytes())
        fail("the Finder information did not come back");
    const auto back = parsed->resourceFork();
    // Checked both ways: a fork must not vanish, nor appear where none was given.
    if (withFork != back.has_value() || (back && *back != *forkBytes))
        fail("the resource fork did not come back");
    if (parsed->holdsNothing() != (!withFork && info.isEmpty()))
        fail("a new sidecar misjudges whether it holds anything");
    checkWithIndependentReader(*sidecar, info, fork, *forkBytes, withFork);
}

// Read arbitrary bytes as a sidecar, edit it, read the edit back.
void readAndEdit(FuzzedDataProvider& in) {
    // The order of these draws fixes the layout of a seed: Finder information, new fork, then the
    // sidecar, which takes whatever is left and so must come last.
    const auto info = someInfo(in);
    const auto newFork = in.ConsumeRandomLengthString(2048);
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    // The same bytes are also tried as a bare fork, without a sidecar around them.
    if (const auto fork = icons::ResourceFork::parse(bytes))
        checkForkRoundTrip(*fork);

    auto file = icons::AppleDouble::parse(bytes);
    if (!file)
        return;
    (void)file->holdsNothing();
    if (const auto fork = file->resourceFork())
        if (const auto parsedFork = icons::ResourceFork::parse(*fork))
            checkForkRoundTrip(*parsedFork);

    // Either edit may be refused. The result must parse whichever of them took effect.
    const bool infoSet = file->setFinderInfo(info);
    const bool forkSet = file->setResourceFork(newFork);
    const auto edited = icons::AppleDouble::parse(file->bytes());
    if (!edited)
        fail("an edited sidecar does not parse");
    (void)edited->holdsNothing();
    // Compared only if no fork was written after the information.
    if (infoSet && !forkSet &&
        (!edited->finderInfo() || edited->finderInfo()->bytes() != info.bytes()))
        fail("the Finder information set is not read back");
    // The new fork is arbitrary bytes and need not parse as one, so it is compared as plain bytes,
    // from 287 bytes up.
    if (forkSet && newFork.size() > 286 && edited->resourceFork() != std::string_view(newFork))
        fail("the resource fork set is not read back");
    if (edited->finderInfo())
        (void)edited->finderInfo()->flags();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The provider takes this choice from the last byte of the input, which leaves the front for
    // the strings.
    if (in.ConsumeBool())
        makeAndRead(in);
    else
        readAndEdit(in);
    return 0;
}
