/*
 * Drives addItemOldOS and removeItemOldOS, which keep the toolbar as one array of records,
 * FXToolbarItems, so position is order alone and no keys need renumbering. The tests write a
 * preferences file, run an operation and compare the file with the original as changed by Python
 * statements. Where two operations follow each other, the original or the killall log is reset in
 * between, because expectWritten compares with the kept original and accepts exactly one restart.
 */
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"
#include "tests/toolbar/ToolbarFixture.h"

using namespace prefs;
using menulet::toolbar::AddRemFromFinderTbar;

namespace {

const std::string folder = "/Users/Shared/Skelvane";
const std::string longForm = "file://localhost/Users/Shared/Skelvane";

// The URL sits one level down, inside "file-data"; a bare record() has it at the top level. Both
// shapes have to be recognised.
std::string legacyRecord(const std::string& url) {
    return dict({{"file-data", record(url)}, {"item-id", str("loc%20")}});
}

std::string finderItem(const std::string& id) {
    return dict({{"item-id", str(id)}});
}

} // namespace

using ToolbarLegacy = ToolbarFixture;

TEST_F(ToolbarLegacy, AddGoesJustBeforeTheLastRecord) {
    struct Case {
        std::string items; // "FXToolbarItems", or empty for none
        std::string expected;
    };
    // With n entries the new record goes in at n - 1: one entry gives 0, three give 2. The string
    // among the three is no record but still holds its place in the count. No array and an empty
    // one both end as an array of just the new record.
    const Case cases[] = {
        {"", "d['FXToolbarItems'] = [legacy('/Users/Shared/Skelvane')]"},
        {"<array/>", "d['FXToolbarItems'] = [legacy('/Users/Shared/Skelvane')]"},
        {array({finderItem("BACK")}),
         "d['FXToolbarItems'].insert(0, legacy('/Users/Shared/Skelvane'))"},
        {array({finderItem("BACK"), str("not a record"), finderItem("SRCH")}),
         "d['FXToolbarItems'].insert(2, legacy('/Users/Shared/Skelvane'))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        writePrefs(c.items.empty() ? finderPrefs({}) : finderPrefs({{"FXToolbarItems", c.items}}));
        EXPECT_TRUE(AddRemFromFinderTbar::addItemOldOS(folder));
        expectWritten(c.expected);
        EXPECT_EQ(logged(), "");
    }
}

TEST_F(ToolbarLegacy, AddRefusesAFolderAlreadyThere) {
    // The agent's own record (inside "file-data") and one of the file manager's with the short
    // form at its top level both count.
    for (const std::string& item :
         {legacyRecord(longForm), record("file:/localhost/Users/Shared/Skelvane")}) {
        SCOPED_TRACE(item);
        writePrefs(finderPrefs({{"FXToolbarItems", array({finderItem("BACK"), item})}}));
        EXPECT_FALSE(AddRemFromFinderTbar::addItemOldOS(folder));
        EXPECT_EQ(logged(), "Item already exists\n");
        expectUntouched();
        clearLog();
    }
}

TEST_F(ToolbarLegacy, RemoveTakesTheFirstMatchEachTime) {
    // Of the entries 0 to 5, only 1 and 3 match. Entry 4 ends in a slash and so names another
    // text, and entry 5 has a string where "file-data" would hold a dictionary. Taking out 1 moves
    // the other match from 3 to 2, where the second remove finds it.
    writePrefs(finderPrefs(
        {{"FXToolbarItems",
          array({finderItem("BACK"), legacyRecord(longForm), finderItem("PATH"),
                 dict({{"_CFURLString", str("file:/localhost/Users/Shared/Skelvane")}}),
                 legacyRecord(longForm + "/"), dict({{"file-data", str(longForm)}})})}}));
    ASSERT_TRUE(AddRemFromFinderTbar::removeItemOldOS(folder));
    expectWritten("del d['FXToolbarItems'][1]");
    // Otherwise the next check would compare with all six entries and expect both removals at
    // once.
    keepAsOriginal();
    ASSERT_TRUE(AddRemFromFinderTbar::removeItemOldOS(folder));
    expectWritten("del d['FXToolbarItems'][2]");
    keepAsOriginal();
    // Nothing left that counts: still written back (in binary form) and restarted.
    ASSERT_TRUE(AddRemFromFinderTbar::removeItemOldOS(folder));
    expectWritten("pass");
    EXPECT_EQ(logged(), "");
}

TEST_F(ToolbarLegacy, AddThenRemoveRestoresTheFile) {
    writePrefs(finderPrefs({{"FXToolbarItems", array({finderItem("BACK"), finderItem("SRCH")})}}));
    ASSERT_TRUE(AddRemFromFinderTbar::addItemOldOS("/Users/é è/x"));
    // The add has already called killall once, and expectWritten below accepts a single call.
    std::filesystem::remove(dir + "/killall.log");
    ASSERT_TRUE(AddRemFromFinderTbar::removeItemOldOS("/Users/é è/x"));
    expectWritten("pass");
}

// An absent or empty array is refused, unlike an array with entries but no match, which is written
// back and counts as success.
TEST_F(ToolbarLegacy, RemoveWithoutItemsChangesNothing) {
    for (const std::string& items : {std::string(), std::string("<array/>")}) {
        writePrefs(items.empty() ? finderPrefs({}) : finderPrefs({{"FXToolbarItems", items}}));
        EXPECT_FALSE(AddRemFromFinderTbar::removeItemOldOS(folder));
        EXPECT_EQ(logged(), "missing TB Item Identifiers\n");
        expectUntouched();
        clearLog();
    }
}
