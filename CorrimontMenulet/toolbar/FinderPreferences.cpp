#include "CorrimontMenulet/toolbar/FinderPreferences.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/Parse.h"
#include "platform/process/ChildProcess.h"

namespace menulet::toolbar {

namespace plist = platform::plist;

std::string finderPreferencesPath() {
    return platform::files::expandTilde("~/Library/Preferences/com.apple.finder.plist");
}

plist::Tree loadFinderPreferences() {
    using platform::files::WholeFile;
    // The file manager's preferences take kilobytes; a file of more is left alone.
    constexpr std::size_t largest = 16 << 20;
    const auto file = platform::files::readWhole(finderPreferencesPath(), largest);
    // Tested apart from the other failures so that the log can name the limit, 16 << 20 = 16777216
    // bytes.
    if (file.outcome == WholeFile::TooLarge) {
        platform::log::line("com.apple.finder.plist is larger than " + std::to_string(largest) +
                            " bytes; left unchanged");
        return {};
    }
    if (file.outcome != WholeFile::Read) {
        platform::log::line("missing com.apple.finder.plist");
        return {};
    }
    auto parsed = plist::parse(file.bytes);
    if (parsed.tree.empty()) {
        platform::log::line(parsed.error);
        return {};
    }
    if (!parsed.tree.root().is(plist::Type::Dictionary)) {
        platform::log::line("com.apple.finder.plist does not hold a dictionary; left unchanged");
        return {};
    }
    // parsed.tree is a member of a local, not a local itself, so a plain return would not move it.
    return std::move(parsed.tree);
}

bool storeFinderPreferencesAndRestart(plist::Node root) {
    const auto serialized = plist::toBinary(root);
    if (!serialized.error.empty()) {
        platform::log::line(serialized.error);
        return false;
    }
    // Preferences kept as a link (by a dotfile manager) stay one.
    if (auto written = platform::files::writeAtomically(finderPreferencesPath(), serialized.bytes,
                                                        {.keepLinks = true});
        !written.ok) {
        platform::log::line(written.why);
        return false;
    }
    platform::process::shell("killall -HUP Finder");
    return true;
}

Lookup lookUp(plist::Node dictionary, const std::string& key, plist::Type type) {
    const auto value = dictionary.find(key);
    if (!value)
        return {Lookup::Absent, std::nullopt};
    // The type is tested before the size, so an empty string where an array is expected is
    // WrongType, not Absent, and callers leave it alone.
    if (!value->is(type)) {
        const char* kind = type == plist::Type::Array ? "an array" : "a dictionary";
        platform::log::line("\"" + key + "\" in com.apple.finder.plist is not " + kind +
                            "; left unchanged");
        return {Lookup::WrongType, std::nullopt};
    }
    // An empty container has nothing to search, so callers may put a fresh one in its place.
    if (value->size() == 0)
        return {Lookup::Absent, std::nullopt};
    return {Lookup::Found, value};
}

} // namespace menulet::toolbar
