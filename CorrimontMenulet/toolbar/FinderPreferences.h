#pragma once
// The file manager's preferences file: loading it whole, writing it back whole and making
// the file manager read it again. Shared by both toolbar layouts.

#include "platform/plist/Tree.h"

#include <optional>
#include <string>

namespace menulet::toolbar {

// "~/Library/Preferences/com.apple.finder.plist" with "~" as the home folder.
std::string finderPreferencesPath();

// The root dictionary, in whichever form the file has; an empty tree, after logging why,
// when the file is missing or unreadable, not a property list, or its root no dictionary.
platform::plist::Tree loadFinderPreferences();

// Writes root as a binary property list (version 1.0), atomically, then runs
// "killall -HUP Finder" (its exit status does not matter). False, after logging why, when
// nothing could be written; the file is then as it was.
[[nodiscard]] bool storeFinderPreferencesAndRestart(platform::plist::Node root);

// A key the edits expect to hold a container of one type. Missing and empty count alike
// (Absent). A value of another type is refused (WrongType, logged): the edits never replace
// or reinterpret something of the file manager's they do not understand.
struct [[nodiscard]] Lookup {
    enum State { Absent, Found, WrongType } state;
    std::optional<platform::plist::Node> node; // when Found
};
Lookup lookUp(platform::plist::Node dictionary, const std::string& key, platform::plist::Type type);

} // namespace menulet::toolbar
