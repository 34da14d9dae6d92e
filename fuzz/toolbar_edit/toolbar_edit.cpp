// The toolbar edits on a fuzzed preferences file. An edit either leaves the file exactly as
// it was or writes a binary property list that reads back with the item where it belongs
// and every other top-level entry unchanged. Adding then removing leaves no record of the
// folder; adding twice is refused.
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"
#include "CorrimontMenulet/toolbar/FinderPreferences.h"
#include "CorrimontMenulet/toolbar/FolderUrl.h"
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/Parse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace plist = platform::plist;
namespace toolbar = menulet::toolbar;
using menulet::toolbar::AddRemFromFinderTbar;

// Link seams: the edits restart the file manager through the shell and log through syslog;
// here the restart is only counted and the log is dropped, so a run costs no child process.
namespace platform::process {
int shell(const std::string&);
}
namespace platform::log {
void line(std::string_view);
}
namespace {
int restarts = 0;
}
int platform::process::shell(const std::string&) {
    ++restarts;
    return 0;
}
void platform::log::line(std::string_view) {}

namespace {

const std::string folder = "/Users/Shared/My Skelvane";
const std::string configurationKey = "NSToolbar Configuration Browser";
const std::string itemsKey = "FXToolbarItems";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "toolbar_edit: %s\n", what);
    std::abort();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// Top-level entries the edits must not touch, each as its binary form.
std::map<std::string, std::string> untouched(plist::Node root) {
    std::map<std::string, std::string> entries;
    for (const auto& key : root.keys())
        if (key != configurationKey && key != itemsKey)
            entries[key] = plist::toBinary(*root.find(key)).bytes;
    return entries;
}

bool urlMatches(std::optional<plist::Node> record, const toolbar::FolderUrl& url) {
    if (!record)
        return false;
    const auto text = record->find("_CFURLString");
    return text && text->string() && url.matches(*text->string());
}

// How many records name the folder, in the layout's own place.
std::size_t folderRecords(plist::Node root, bool legacy) {
    const auto url = toolbar::folderUrl(folder);
    std::size_t count = 0;
    if (legacy) {
        const auto items = root.find(itemsKey);
        if (!items || !items->is(plist::Type::Array))
            return 0;
        for (std::size_t i = 0; i < items->size(); ++i) {
            const auto record = items->at(i);
            if (urlMatches(record, url) || urlMatches(record.find("file-data"), url))
                ++count;
        }
        return count;
    }
    const auto config = root.find(configurationKey);
    const auto records = config ? config->find("TB Item Plists") : std::nullopt;
    if (!records)
        return 0;
    for (const auto& key : records->keys())
        if (urlMatches(records->find(key), url))
            ++count;
    return count;
}

struct Edit {
    bool add;
    bool legacy;
};

bool run(Edit edit) {
    if (edit.legacy)
        return edit.add ? AddRemFromFinderTbar::addItemOldOS(folder)
                        : AddRemFromFinderTbar::removeItemOldOS(folder);
    return edit.add ? AddRemFromFinderTbar::addItemNewOS(folder)
                    : AddRemFromFinderTbar::removeItemNewOS(folder);
}

// Runs one edit and checks the file it leaves; returns the tree written, if any.
plist::Tree checkedEdit(Edit edit, const std::string& before) {
    const auto path = toolbar::finderPreferencesPath();
    const int restartsBefore = restarts;
    const bool written = run(edit);
    const std::string after = readFile(path);
    if (!written) {
        if (after != before)
            fail("a refused edit changed the file");
        if (restarts != restartsBefore)
            fail("a refused edit restarted the file manager");
        return {};
    }
    if (restarts != restartsBefore + 1)
        fail("a written edit did not restart the file manager once");
    auto reread = plist::parse(after);
    if (reread.tree.empty() || reread.format != plist::Format::Binary ||
        !reread.tree.root().is(plist::Type::Dictionary))
        fail("the written file does not reload as a binary dictionary");
    const auto original = plist::parse(before);
    if (original.tree.empty() || untouched(original.tree.root()) != untouched(reread.tree.root()))
        fail("an unrelated top-level entry changed");
    if (edit.add && folderRecords(reread.tree.root(), edit.legacy) != 1)
        fail("after adding, the folder has not exactly one record");
    return std::move(reread.tree);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory: the edits write atomically, and syncing to disk would slow every run.
    char home[] = "/dev/shm/toolbar_edit.XXXXXX";
    if (!mkdtemp(home))
        fail("no temporary home");
    setenv("HOME", home, 1);
    static const std::string made = home;
    std::atexit([] { std::filesystem::remove_all(made); });
    const std::string library = std::string(home) + "/Library";
    mkdir(library.c_str(), 0700);
    mkdir((library + "/Preferences").c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const bool legacy = data[0] & 1;
    const bool startWithRemove = data[0] & 2;
    const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto path = toolbar::finderPreferencesPath();
    writeFile(path, before);

    if (startWithRemove) {
        checkedEdit({false, legacy}, before);
        return 0;
    }
    const auto added = checkedEdit({true, legacy}, before);
    if (added.empty())
        return 0;
    const std::string afterAdd = readFile(path);
    if (run({true, legacy}) || readFile(path) != afterAdd)
        fail("adding twice was not refused");
    const auto removed = checkedEdit({false, legacy}, afterAdd);
    if (removed.empty())
        fail("removing the item just added was refused");
    if (folderRecords(removed.root(), legacy) != 0)
        fail("after removing, a record of the folder is left");
    return 0;
}
