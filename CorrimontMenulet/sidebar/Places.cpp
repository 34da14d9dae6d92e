#include "Places.h"

#include "Bundle.h"
#include "CustomIcon.h"
#include "FavoritesList.h"
#include "FileUrl.h"
#include "SamePath.h"

namespace {

std::string folderIconFile() {
    return platform::bundle::mainBundlePath().value_or("") + "/Contents/Resources/corrimont.icns";
}

} // namespace

void addNookdirToPlaces(const std::string& folderPath) {
    const std::string url = platform::places::fileUrlForPath(folderPath);
    auto favorites = platform::places::FavoritesList::open();

    // The icon is set whether or not the list opened; its outcome is not examined.
    if (const auto family = platform::icons::IconFamily::load(folderIconFile()))
        platform::icons::setFolderIcon(*family, folderPath);

    if (favorites)
        favorites->insertLast(url);
}

void removeNookdirFromPlaces(const std::string& folderPath) {
    auto favorites = platform::places::FavoritesList::open();
    if (!favorites)
        return;
    for (const auto& item : favorites->snapshot()) {
        if (item.displayName() == "AirDrop")
            continue;
        const auto path = item.resolve();
        if (!path || !samePath(*path, folderPath))
            continue;
        favorites->remove(item);
        platform::icons::removeCustomIcon(folderPath);
    }
}
