#pragma once
// Builders for the file manager's preferences as XML text, and the checks made on them with
// Python's plistlib (an independent reader).

#include "platform/process/ChildProcess.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace prefs {

inline std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

inline std::string str(const std::string& text) {
    return "<string>" + escape(text) + "</string>";
}
inline std::string integer(long long n) {
    return "<integer>" + std::to_string(n) + "</integer>";
}

using Entries = std::initializer_list<std::pair<std::string, std::string>>;

inline std::string dict(Entries entries) {
    std::string out = "<dict>";
    for (const auto& [key, value] : entries)
        out += "<key>" + escape(key) + "</key>" + value;
    return out + "</dict>";
}

inline std::string array(std::initializer_list<std::string> values) {
    std::string out = "<array>";
    for (const auto& value : values)
        out += value;
    return out + "</array>";
}

inline std::string strings(std::initializer_list<std::string> texts) {
    std::string out = "<array>";
    for (const auto& text : texts)
        out += str(text);
    return out + "</array>";
}

inline std::string plist(const std::string& root) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
           "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           root + "\n</plist>\n";
}

// A toolbar record as the file manager keeps one for a folder.
inline std::string record(const std::string& urlText) {
    return dict({{"_CFURLString", str(urlText)}, {"_CFURLStringType", integer(15)}});
}

// Keys the toolbar edits never touch, of every kind a property list has: they must survive.
inline std::string otherEntries() {
    return "<key>FXPreferredViewStyle</key><string>Nlsv</string>"
           "<key>ShowPathbar</key><true/><key>ShowStatusBar</key><false/>"
           "<key>FXDesktopVolumePositions</key><dict><key>Macintosh HD</key><dict>"
           "<key>AnchorRelativeTo</key><integer>-1</integer><key>ScreenScale</key>"
           "<real>1.25</real></dict></dict>"
           "<key>FXRecentFolders</key><array><dict><key>name</key><string>Über Ordner</string>"
           "<key>file-bookmark</key><data>Ym9va21hcmsAAP8=</data></dict></array>"
           "<key>LastTrashState</key><date>2026-11-02T08:15:30Z</date>"
           "<key>FK_SidebarWidth</key><integer>184</integer>";
}

// A whole preferences file: the other entries, then the given ones.
inline std::string finderPrefs(Entries entries) {
    std::string body = dict(entries);
    body.insert(std::string("<dict>").size(), otherEntries());
    return plist(body);
}

inline std::string python(const std::vector<std::string>& args) {
    platform::process::Options options;
    options.mergeStderr = true;
    options.stdinFromNull = true;
    return platform::process::run("/usr/bin/python3", args, options).output;
}

// The same property list in binary form, as another writer than ours makes it.
inline std::string binaryFromXml(const std::string& xmlPath, const std::string& binaryPath) {
    return python({"-c",
                   "import plistlib, sys\n"
                   "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                   "open(sys.argv[2], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n",
                   xmlPath, binaryPath});
}

// "ok\n" when written is a binary property list holding original changed by statements.
inline std::string check(const std::string& written, const std::string& original,
                         const std::string& statements) {
    return python({PLIST_CHECK, written, original, statements});
}

} // namespace prefs
