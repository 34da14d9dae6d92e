#pragma once
// The places panel of KDE's file manager (Dolphin) and its file dialogs: an XBEL file,
// $XDG_DATA_HOME/user-places.xbel. Each edit reads the file afresh, changes only the one
// bookmark element it is about and writes the file back atomically (a link stays a link),
// so every other element, attribute, comment and namespace declaration survives. A missing
// file is never created (the user does not run that desktop), and a file that does not parse
// as XBEL is left byte for byte as it was.

#include <cstddef>
#include <functional>
#include <string>

namespace platform::places {

// $XDG_DATA_HOME/user-places.xbel; ~/.local/share/user-places.xbel when XDG_DATA_HOME is
// unset, empty or relative.
std::string userPlacesFilePath();

struct UserPlace {
    std::string url;      // a file URL, as fileUrlForPath makes one
    std::string title;    // shown in the panel
    std::string iconName; // an icon theme name, or an absolute path of a picture
};

// Larger places files are left alone (NotXbel): a panel's few dozen places take kilobytes.
inline constexpr std::size_t kLargestUserPlacesFile = 16 << 20;

struct [[nodiscard]] UserPlacesEdit {
    enum Outcome {
        Written,     // the file was changed
        Unchanged,   // nothing to do: already in place, or nothing named the folder
        NoFile,      // no such file: left uncreated
        NotXbel,     // unreadable, not XML or not an XBEL document: left as it was
        WriteFailed, // the new content could not be written; the file is as it was
    };
    Outcome outcome;
    std::string detail; // what went wrong, for a log line
};

// Puts a bookmark for the place at the end of the top level, as the panel itself adds one.
// The first top-level bookmark already naming the same folder is moved there instead, with
// its own title, icon and metadata; any later one stays where it is.
UserPlacesEdit addUserPlace(const std::string& file, const UserPlace& place);

// Takes out every top-level bookmark whose href is a file URL of a path namesFolder accepts.
UserPlacesEdit removeUserPlaces(const std::string& file,
                                const std::function<bool(const std::string& path)>& namesFolder);

} // namespace platform::places
