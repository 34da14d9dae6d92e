#pragma once
// The synced folder as an item of the file manager's toolbar, kept in its preferences file.
// Class operations only; each loads the file, edits its own copy and writes it back (then
// restarts the file manager) or drops it. The result says whether the file was written.
// The class's and its operations' names are the product's own, kept as they are spelled.

#include <string>

namespace menulet::toolbar {

class AddRemFromFinderTbar {
  public:
    AddRemFromFinderTbar() = delete;

    // Choose the layout by the system's version text and run that layout's operation.
    [[nodiscard]] static bool addItem(const std::string& folderPath);
    [[nodiscard]] static bool removeItem(const std::string& folderPath);

    // Legacy layout: item records in "FXToolbarItems" at the top level.
    [[nodiscard]] static bool addItemOldOS(const std::string& folderPath);
    [[nodiscard]] static bool removeItemOldOS(const std::string& folderPath);

    // Current layout: identifiers and position-keyed records in the browser toolbar's
    // configuration.
    [[nodiscard]] static bool addItemNewOS(const std::string& folderPath);
    [[nodiscard]] static bool removeItemNewOS(const std::string& folderPath);
};

} // namespace menulet::toolbar
