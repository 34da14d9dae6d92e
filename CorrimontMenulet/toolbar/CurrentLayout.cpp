// The current layout: the browser toolbar's configuration holds the items' identifiers in
// display order and, keyed by position, the records of the items that need one.
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"
#include "CorrimontMenulet/toolbar/FinderPreferences.h"
#include "CorrimontMenulet/toolbar/FolderUrl.h"
#include "CorrimontMenulet/toolbar/RecordKeys.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace menulet::toolbar {

namespace plist = platform::plist;

namespace {

const std::string configurationKey = "NSToolbar Configuration Browser";
const std::string identifiersKey = "TB Item Identifiers";
const std::string recordsKey = "TB Item Plists";
const std::string agentIdentifier = "com.apple.finder.loc ";

// What the file manager shows when it has no list of its own.
plist::Tree defaultIdentifiers() {
    plist::Tree list = plist::Tree::array();
    for (const char* id :
         {"com.apple.finder.BACK", "NSToolbarFlexibleSpaceItem", "com.apple.finder.SWCH",
          "NSToolbarSpaceItem", "com.apple.finder.QUIK", "com.apple.finder.ACTN",
          "NSToolbarSpaceItem", "NSToolbarSpaceItem", "com.apple.finder.SRCH"})
        list.root().append(plist::Tree::string(id));
    return list;
}

plist::Tree agentRecord(const FolderUrl& url) {
    plist::Tree record = plist::Tree::dictionary();
    record.root().set("_CFURLString", plist::Tree::string(url.longForm));
    record.root().set("_CFURLStringType", plist::Tree::integer(15));
    return record;
}

// The first key, in the dictionary's own order, whose record holds the folder's URL text.
std::optional<std::string> keyOfFolder(plist::Node records, const FolderUrl& url) {
    for (const auto& key : records.keys()) {
        const auto text = records.find(key)->find("_CFURLString");
        if (text && text->string() && url.matches(*text->string()))
            return key;
    }
    return std::nullopt;
}

} // namespace

bool AddRemFromFinderTbar::addItemNewOS(const std::string& folderPath) {
    const plist::Tree preferences = loadFinderPreferences();
    if (preferences.empty())
        return false;
    const plist::Node root = preferences.root();

    Lookup configuration = lookUp(root, configurationKey, plist::Type::Dictionary);
    if (configuration.state == Lookup::WrongType)
        return false;
    if (configuration.state == Lookup::Absent) {
        root.set(configurationKey, plist::Tree::dictionary());
        platform::log::line("missing NSToolbar Configuration Browser");
        configuration.node = root.find(configurationKey);
    }
    const plist::Node config = *configuration.node;

    Lookup identifiers = lookUp(config, identifiersKey, plist::Type::Array);
    if (identifiers.state == Lookup::WrongType)
        return false;
    if (identifiers.state == Lookup::Absent) {
        config.set(identifiersKey, defaultIdentifiers());
        platform::log::line("missing TB Item Identifiers");
        identifiers.node = config.find(identifiersKey);
    }
    // Just before the last item, which is the search field in the default list.
    const std::size_t position = std::max<std::size_t>(identifiers.node->size(), 1) - 1;
    identifiers.node->insert(position, plist::Tree::string(agentIdentifier));

    const Lookup records = lookUp(config, recordsKey, plist::Type::Dictionary);
    if (records.state == Lookup::WrongType)
        return false;
    const FolderUrl url = folderUrl(folderPath);
    if (records.state == Lookup::Found && keyOfFolder(*records.node, url)) {
        platform::log::line("Item already exists");
        return false;
    }
    // The records from the insertion position on follow their identifiers one place right.
    plist::Tree updated = records.state == Lookup::Found
                              ? shiftedRecords(*records.node, position, +1)
                              : plist::Tree::dictionary();
    updated.root().set(keyOfPosition(position), agentRecord(url));
    config.set(recordsKey, std::move(updated));

    return storeFinderPreferencesAndRestart(root);
}

bool AddRemFromFinderTbar::removeItemNewOS(const std::string& folderPath) {
    const plist::Tree preferences = loadFinderPreferences();
    if (preferences.empty())
        return false;
    const plist::Node root = preferences.root();

    const Lookup configuration = lookUp(root, configurationKey, plist::Type::Dictionary);
    if (configuration.state == Lookup::Absent)
        platform::log::line("missing NSToolbar Configuration Browser");
    if (configuration.state != Lookup::Found)
        return false;
    const plist::Node config = *configuration.node;

    const Lookup identifiers = lookUp(config, identifiersKey, plist::Type::Array);
    if (identifiers.state == Lookup::Absent)
        platform::log::line("missing TB Item Identifiers");
    if (identifiers.state != Lookup::Found)
        return false;
    const Lookup records = lookUp(config, recordsKey, plist::Type::Dictionary);
    if (records.state == Lookup::Absent)
        platform::log::line("missing TB Item Identifiers");
    if (records.state != Lookup::Found)
        return false;

    const auto key = keyOfFolder(*records.node, folderUrl(folderPath));
    if (!key) {
        platform::log::line("missing path");
        return false;
    }
    records.node->remove(*key);
    // Take the identifier out only where the key says this item's identifier stands; any
    // other identifier there belongs to another item.
    const auto position = positionOfKey(*key);
    const plist::Node list = *identifiers.node;
    if (position && *position < list.size() && list.at(*position).string() == agentIdentifier) {
        list.removeAt(*position);
        config.set(recordsKey, shiftedRecords(*records.node, *position + 1, -1));
    }
    return storeFinderPreferencesAndRestart(root);
}

} // namespace menulet::toolbar
