#include "AddRemFromFinderTbar.h"

// Placeholder until the toolbar edits land.
bool AddRemFromFinderTbar::addItem(const std::string&) { return false; }
bool AddRemFromFinderTbar::removeItem(const std::string&) { return false; }
