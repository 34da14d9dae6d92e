#include "CorrimontMenulet/FinderVerbs.h"

#include "CorrimontMenulet/sidebar/Places.h"
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"

#include <string>

namespace menulet {

std::optional<int> runFinderVerb(int argc, char** argv) {
    if (argc != 3)
        return std::nullopt;
    const std::string verb = argv[1];
    const std::string path = argv[2];
    if (verb == "addplaces") {
        sidebar::addNookdirToPlaces(path);
        // The verb's status says it ran; like the places' edits, the toolbar's outcome is not it.
        (void)toolbar::AddRemFromFinderTbar::addItem(path);
        return 0;
    }
    if (verb == "removeplaces") {
        sidebar::removeNookdirFromPlaces(path);
        (void)toolbar::AddRemFromFinderTbar::removeItem(path);
        return 0;
    }
    return std::nullopt;
}

} // namespace menulet
