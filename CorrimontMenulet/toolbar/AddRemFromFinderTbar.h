#pragma once
// The synced folder as an item of the file manager's toolbar, kept in its preferences file.

#include <string>

class AddRemFromFinderTbar {
public:
    AddRemFromFinderTbar() = delete;
    static bool addItem(const std::string& folderPath);
    static bool removeItem(const std::string& folderPath);
};
