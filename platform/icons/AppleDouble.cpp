#include "platform/icons/AppleDouble.h"

#include "platform/bytes/BigEndian.h"

#include <algorithm>
#include <cstring>

namespace platform::icons {
namespace {

constexpr std::uint32_t kMagic = 0x00051607;
constexpr std::uint32_t kVersion = 0x00020000;
constexpr char kFiller[] = "Mac OS X        "; // 16 bytes
constexpr std::size_t kHeaderSize = 26;
constexpr std::size_t kEntrySize = 12;
constexpr std::uint32_t kResourceForkId = 2;
constexpr std::uint32_t kFinderInfoId = 9;

constexpr std::size_t kBlockSize = 4096;
constexpr std::size_t kFinderInfoOffset = 0x32;
constexpr std::size_t kEmptyForkSize = 286;
constexpr std::size_t kForkOffset = kBlockSize - kEmptyForkSize; // 0xEE2

// The extended-attribute header after the Finder information and 2 bytes of padding.
constexpr std::size_t kAttrHeaderOffset = 84;
constexpr std::uint32_t kAttrMagic = 0x41545452; // 'ATTR'
constexpr std::size_t kAttrHeaderEnd = 120;      // where attribute entries begin
constexpr std::size_t kNumAttrsOffset = 118;

// The placeholder fork the Mac writes into a new sidecar: an empty map and a note.
std::string emptyResourceFork() {
    std::string fork(kEmptyForkSize, '\0');
    const std::uint32_t header[] = {256, 256, 0, 30};
    for (std::size_t i = 0; i < 4; ++i) {
        be::put32(fork, 4 * i, header[i]);
        be::put32(fork, 256 + 4 * i, header[i]); // the map's copy of the header
    }
    static const char note[] = "This resource fork intentionally left blank   ";
    std::memcpy(fork.data() + 16, note, sizeof note);
    be::put16(fork, 256 + 24, 28);     // type list offset
    be::put16(fork, 256 + 26, 30);     // name list offset
    be::put16(fork, 256 + 28, 0xFFFF); // no types
    return fork;
}

} // namespace

std::optional<std::string> AppleDouble::make(const FinderInfo& info,
                                             std::optional<std::string_view> resourceFork) {
    const std::string fork = resourceFork ? std::string(*resourceFork) : emptyResourceFork();
    if (fork.size() > 0xFFFFFFFFu - kForkOffset)
        return std::nullopt;
    std::string bytes(kForkOffset, '\0');
    be::put32(bytes, 0, kMagic);
    be::put32(bytes, 4, kVersion);
    std::memcpy(bytes.data() + 8, kFiller, 16);
    be::put16(bytes, 24, 2);
    be::put32(bytes, 26, kFinderInfoId);
    be::put32(bytes, 30, kFinderInfoOffset);
    be::put32(bytes, 34, static_cast<std::uint32_t>(kForkOffset - kFinderInfoOffset));
    be::put32(bytes, 38, kResourceForkId);
    be::put32(bytes, 42, kForkOffset);
    be::put32(bytes, 46, static_cast<std::uint32_t>(fork.size()));
    const std::string finder = info.bytes();
    std::memcpy(bytes.data() + kFinderInfoOffset, finder.data(), finder.size());
    be::put32(bytes, kAttrHeaderOffset, kAttrMagic);
    be::put32(bytes, kFileIdOffset, 0);
    be::put32(bytes, 92, kForkOffset);    // total size of the attribute area
    be::put32(bytes, 96, kAttrHeaderEnd); // attribute data starts right after the header
    // data length, reserved words, flags and attribute count stay 0
    bytes += fork;
    return bytes;
}

std::optional<AppleDouble> AppleDouble::parse(std::string bytes) {
    if (bytes.size() < kHeaderSize || be::read32(bytes, 0) != kMagic ||
        be::read32(bytes, 4) != kVersion)
        return std::nullopt;
    const std::size_t count = be::read16(bytes, 24);
    if (count < 1 || count > 15 || kHeaderSize + count * kEntrySize > bytes.size())
        return std::nullopt;
    AppleDouble file;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderSize + i * kEntrySize;
        const Entry e{be::read32(bytes, at), be::read32(bytes, at + 4), be::read32(bytes, at + 8)};
        if (e.offset > bytes.size() || e.length > bytes.size() - e.offset)
            return std::nullopt;
        file.entries_.push_back(e);
    }
    file.bytes_ = std::move(bytes);
    return file;
}

const AppleDouble::Entry* AppleDouble::entry(std::uint32_t id) const {
    for (const auto& e : entries_)
        if (e.id == id && (id != kFinderInfoId || e.length >= FinderInfo::kSize))
            return &e;
    return nullptr;
}

bool AppleDouble::hasAttributeHeader() const {
    return !entries_.empty() && entries_[0].id == kFinderInfoId &&
           entries_[0].offset == kFinderInfoOffset &&
           entries_[0].offset + entries_[0].length >= kAttrHeaderEnd &&
           be::read32(bytes_, kAttrHeaderOffset) == kAttrMagic;
}

std::optional<FinderInfo> AppleDouble::finderInfo() const {
    const Entry* e = entry(kFinderInfoId);
    if (!e)
        return std::nullopt;
    return FinderInfo::fromBytes(std::string_view(bytes_).substr(e->offset, FinderInfo::kSize));
}

bool AppleDouble::setFinderInfo(const FinderInfo& info) {
    const Entry* e = entry(kFinderInfoId);
    // A hand-made file may point the entry back into the header or the entry table;
    // writing there would garble the file's own layout.
    if (!e || e->offset < kHeaderSize + entries_.size() * kEntrySize)
        return false;
    // Nor may the 32 bytes reach into another entry (the fork, say) of such a file.
    for (const auto& other : entries_)
        if (&other != e && other.length > 0 && other.offset < e->offset + FinderInfo::kSize &&
            e->offset < std::size_t(other.offset) + other.length)
            return false;
    const std::string raw = info.bytes();
    bytes_.replace(e->offset, raw.size(), raw);
    return true;
}

std::optional<std::string_view> AppleDouble::resourceFork() const {
    const Entry* e = entry(kResourceForkId);
    if (!e || e->length <= kEmptyForkSize)
        return std::nullopt;
    return std::string_view(bytes_).substr(e->offset, e->length);
}

bool AppleDouble::setResourceFork(std::string_view fork) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.id != kResourceForkId)
            continue;
        if (e.offset + std::size_t(e.length) != bytes_.size() ||
            e.offset < kHeaderSize + entries_.size() * kEntrySize ||
            fork.size() > 0xFFFFFFFFu - e.offset)
            return false;
        // Everything from the fork's offset on must be the fork's own: another entry reaching
        // in there would be cut off (a hand-made file may lay entries over each other).
        for (std::size_t k = 0; k < entries_.size(); ++k)
            if (k != i && entries_[k].offset + std::size_t(entries_[k].length) > e.offset)
                return false;
        bytes_.resize(e.offset);
        bytes_ += fork;
        e.length = static_cast<std::uint32_t>(fork.size());
        be::put32(bytes_, kHeaderSize + i * kEntrySize + 8, e.length);
        return true;
    }
    return false;
}

bool AppleDouble::holdsNothing() const {
    for (const auto& e : entries_)
        if (e.id != kFinderInfoId && e.id != kResourceForkId)
            return false;
    if (resourceFork())
        return false;
    const Entry* finder = entry(kFinderInfoId);
    if (!finder)
        return true;
    if (!finderInfo()->isEmpty())
        return false;
    if (hasAttributeHeader())
        return be::read16(bytes_, kNumAttrsOffset) == 0;
    // Anything after the 32 bytes we do not know how to read counts as content.
    const auto rest = std::string_view(bytes_).substr(finder->offset + FinderInfo::kSize,
                                                      finder->length - FinderInfo::kSize);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c == 0; });
}

} // namespace platform::icons
