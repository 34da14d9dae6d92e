/*
 * Assembles AppleScript texts from fixed commands and the product's resource paths; nothing is run
 * here. Most of the text is shell code inside an AppleScript string literal, so line feeds within
 * the literal separate shell commands. A path from outside therefore needs quoting twice, first
 * for the shell and then for the literal.
 */
#include "Plinthwise/Scripts.h"

#include "Plinthwise/ShellQuote.h"
#include "platform/bundle/ProductPaths.h"
#include "platform/script/Script.h"

#include <initializer_list>

namespace plinthwise {
namespace {

const std::string bundle(platform::bundle::product::bundle);
const std::string resources(platform::bundle::product::resources);
const std::string jarDir = resources + "/Java/lib";
const std::string agentApp = resources + "/CorrimontMenulet.app";

// Line feeds go between the lines only, so the text does not end with one.
std::string joinLines(std::initializer_list<std::string> lines) {
    std::string text;
    bool first = true;
    for (const auto& line : lines) {
        if (!first)
            text += '\n';
        first = false;
        text += line;
    }
    return text;
}

// The literal opened in the first line closes at the end of the second, making one shell run of
// two commands. The move comes first and replaces an existing swt.jar; the other library is then
// deleted, whether or not the move worked.
std::string jarScript(const std::string& keep, const std::string& drop, const std::string& indent) {
    return joinLines(
        {"do shell script \"/bin/mv -f " + jarDir + "/" + keep + " " + jarDir + "/swt.jar",
         indent + "/bin/rm -f " + jarDir + "/" + drop + "\""});
}

} // namespace

std::string jarScript32() {
    return jarScript("swt_32.jar", "swt_64.jar", " \t\t");
}

std::string jarScript64() {
    return jarScript("swt_64.jar", "swt_32.jar", " \t\t\t");
}

// osascript reads this text from a file, so its quotation marks need no shell escaping.
std::string loginItemScript() {
    const std::string indent = " \t ";
    return joinLines({"tell application \"System Events\"",
                      indent + "make new login item at end with properties{path:\"" + agentApp +
                          "\",hidden:false}",
                      indent + "end tell"});
}

std::string administratorScript(const std::string& loginItemFile) {
    const std::string wide(30, ' ');
    const std::string tabs = " \t\t\t\t\t\t\t ";
    // The path is one shell word, and its quotes and backslashes are escaped again for the
    // script's string literal, whose quotation marks are opened in line 1 and closed in 12.
    const std::string literal = platform::script::quoteString(shellQuote(loginItemFile));
    // The surrounding quotation marks are cut off because the path lands inside a literal that is
    // already open. For /tmp/a'b the shell word is '/tmp/a'\''b', and its backslash is doubled in
    // the literal. An empty path still leaves the word ''.
    const std::string file = literal.substr(1, literal.size() - 2);
    // The commands run in order in one shell, and a failing one, such as mkdir on an existing
    // folder, does not stop the rest. The order matters: the daemon's plist is copied before it is
    // loaded, the old job is removed before the new load, and the login-item file is deleted only
    // after osascript has run it.
    return joinLines({
        "do shell script \"/bin/chmod -R 777 " + resources + "/settings",
        wide + "/bin/mkdir /Library/Services",
        wide + "/bin/cp -fr " + resources + "/AddtoSkelvanePlus.workflow/ " +
            "/Library/Services/AddtoSkelvanePlus.workflow/",
        tabs + "/bin/cp " + resources + "/WexmoorEngine.plist " +
            "/Library/LaunchDaemons/WexmoorEngine.plist",
        tabs + "/bin/launchctl remove WexmoorEngine",
        tabs + "sleep 1",
        tabs + "/bin/launchctl load /Library/LaunchDaemons/WexmoorEngine.plist",
        tabs + "sleep 7",
        tabs + "open -a " + agentApp,
        tabs + "/usr/bin/osascript " + file,
        tabs + "rm " + file,
        tabs + "\" with administrator privileges",
    });
}

} // namespace plinthwise
