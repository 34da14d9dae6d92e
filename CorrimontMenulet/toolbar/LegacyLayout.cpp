// The legacy layout: the toolbar's items as a list of records at the top level.
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"
#include "CorrimontMenulet/toolbar/FinderPreferences.h"
#include "CorrimontMenulet/toolbar/FolderUrl.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace menulet::toolbar {

namespace plist = platform::plist;

namespace {

const std::string itemsKey = "FXToolbarItems";

// A value under this key that is not a string counts as no match; the string() test has to come
// before the dereference.
bool holdsUrl(plist::Node record, const FolderUrl& url) {
    const auto text = record.find("_CFURLString");
    return text && text->string() && url.matches(*text->string());
}

// The folder's record: its URL text at the top of the record or inside its "file-data".
bool countsAsFolder(plist::Node record, const FolderUrl& url) {
    if (holdsUrl(record, url))
        return true;
    const auto fileData = record.find("file-data");
    return fileData && holdsUrl(*fileData, url);
}

// Built from the inside out, as file-data is moved into the record and must be filled by then. The
// URL goes where countsAsFolder looks second, which is how a later add or remove finds this record
// again.
plist::Tree agentRecord(const FolderUrl& url) {
    plist::Tree fileData = plist::Tree::dictionary();
    fileData.root().set("_CFURLString", plist::Tree::string(url.longForm));
    fileData.root().set("_CFURLStringType", plist::Tree::integer(15));
    plist::Tree record = plist::Tree::dictionary();
    record.root().set("file-data", std::move(fileData));
    record.root().set("item-id", plist::Tree::string("loc%20"));
    return record;
}

} // namespace

// The nodes edit the tree that preferences owns, so it has to live until the store at the end.
// False also covers a folder that is already listed; the file is not written then.
bool AddRemFromFinderTbar::addItemOldOS(const std::string& folderPath) {
    const plist::Tree preferences = loadFinderPreferences();
    if (preferences.empty())
        return false;
    const plist::Node root = preferences.root();

    Lookup items = lookUp(root, itemsKey, plist::Type::Array);
    // This has to leave before the branches below: the else branch would replace the value of
    // another type with an empty array.
    if (items.state == Lookup::WrongType)
        return false;
    const FolderUrl url = folderUrl(folderPath);
    if (items.state == Lookup::Found) {
        for (std::size_t i = 0; i < items.node->size(); ++i) {
            if (countsAsFolder(items.node->at(i), url)) {
                platform::log::line("Item already exists");
                return false;
            }
        }
    } else {
        // Absent means a missing key or an empty array, and lookUp gave no node for either. The
        // node is fetched again after the set, or the insert below would dereference an empty
        // optional.
        root.set(itemsKey, plist::Tree::array());
        items.node = root.find(itemsKey);
    }
    // The new record goes just before the last one: with 5 records the position is 4, with 1 it is
    // 0. The max keeps an empty array at 0, where size - 1 would wrap around.
    const std::size_t position = std::max<std::size_t>(items.node->size(), 1) - 1;
    items.node->insert(position, agentRecord(url));

    return storeFinderPreferencesAndRestart(root);
}

bool AddRemFromFinderTbar::removeItemOldOS(const std::string& folderPath) {
    const plist::Tree preferences = loadFinderPreferences();
    if (preferences.empty())
        return false;
    const plist::Node root = preferences.root();

    const Lookup items = lookUp(root, itemsKey, plist::Type::Array);
    // Only Absent is logged here, because lookUp has already logged a WrongType.
    if (items.state == Lookup::Absent)
        platform::log::line("missing TB Item Identifiers");
    if (items.state != Lookup::Found)
        return false;
    const FolderUrl url = folderUrl(folderPath);
    for (std::size_t i = 0; i < items.node->size(); ++i) {
        if (countsAsFolder(items.node->at(i), url)) {
            // At most one record goes, the first match; the loop ends here because the removal
            // shifts the positions after it.
            items.node->removeAt(i);
            break;
        }
    }
    // Written back and the file manager restarted even when no record was the folder's.
    return storeFinderPreferencesAndRestart(root);
}

} // namespace menulet::toolbar
