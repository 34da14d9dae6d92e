#include "platform/script/LoginItems.h"

#include "platform/files/Files.h"
#include "platform/script/AsUser.h"
#include "platform/script/Script.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace platform::script {
namespace {

const std::string appSuffix = ".app";

void checkPath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        throw Error("a login item needs an absolute path, not \"" + path + "\"");
    // A newline would end the Name or Exec line and begin another key. The unsigned type keeps
    // UTF-8 bytes from 0x80 up from comparing as negative and being refused.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f)
            throw Error("a login item path cannot hold control characters");
}

std::string withoutTrailingSlashes(std::string p) {
    // The size check keeps "/" itself from becoming empty.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// "/Applications/Foo.app/" gives "Foo" and "/usr/bin/foo" gives "foo". A file called just ".app"
// keeps its name, and "/" leaves nothing and throws.
std::string appName(const std::string& path) {
    const std::string p = withoutTrailingSlashes(path);
    std::string name = p.substr(p.rfind('/') + 1);
    if (name.size() > appSuffix.size() && name.ends_with(appSuffix))
        name.resize(name.size() - appSuffix.size());
    if (name.empty() || name == "." || name == "..")
        throw Error("no application name in \"" + path + "\"");
    return name;
}

// A bundle is started through the executable named after it: "/opt/Foo.app" gives
// "/opt/Foo.app/Contents/MacOS/Foo". Other paths are the program themselves.
std::string program(const std::string& path) {
    const std::string p = withoutTrailingSlashes(path);
    if (!p.ends_with(appSuffix))
        return p;
    return p + "/Contents/MacOS/" + appName(p);
}

// One Exec argument, quoted as the desktop entry format asks, then escaped as a string value.
std::string execValue(const std::string& arg) {
    // The second pass also doubles the backslashes added by the first: $ becomes \$ and then \\$,
    // and one backslash ends up as four. A percent sign is doubled because a single one begins a
    // field code such as %f.
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted)
        value += c == '\\' ? "\\\\" : c == '%' ? "%%" : std::string(1, c);
    return value;
}

std::string stringValue(const std::string& text) {
    std::string value;
    for (char c : text)
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // Blanks after the equals sign are skipped by readers, so a leading one is written as \s;
    // those behind it are then kept as they are.
    if (!value.empty() && value[0] == ' ')
        value.replace(0, 1, "\\s");
    return value;
}

std::string configHome() {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    const std::string home = files::homeDirectory();
    if (home.empty())
        throw Error("no home folder for the login items");
    return home + "/.config";
}

// Like mkdir -p, with mode 0700 for the folders it makes.
void makeFolders(const std::string& dir) {
    // For "/home/u/.config" this makes "/home", "/home/u" and then the whole path, once find gives
    // npos. Starting at 1 skips the root.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string prefix = dir.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throw Error("cannot make " + prefix + ": " + std::strerror(errno));
        // The loop must stop here, since npos + 1 wraps to 0 and the search would start over.
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the result is checked.
    if (!files::isDirectory(dir))
        throw Error(dir + " is not a folder");
}

} // namespace

std::string autostartEntry(const std::string& path, bool hidden) {
    checkPath(path);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           stringValue(appName(path)) +
           "\n"
           "Exec=" +
           execValue(program(path)) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n"
           "X-LoginItem-Hidden=" +
           (hidden ? "true" : "false") + "\n";
}

void addLoginItem(const std::string& path, bool hidden) {
    const std::string entry = autostartEntry(path, hidden);
    const auto write = [&] {
        const std::string dir = configHome() + "/autostart";
        makeFolders(dir);
        const std::string file = dir + "/" + appName(path) + ".desktop";
        if (auto written = files::writeAtomically(file, entry); !written.ok)
            throw Error("cannot write " + file + ": " + written.why);
    };
    // Given administrator rights through pkexec, the script still adds to the login items of
    // the user who asked. Written as that user, so nothing in their home can turn root's
    // writes elsewhere.
    if (const auto user = askingUser())
        runAsUser(*user, write);
    else
        write();
}

} // namespace platform::script
