#include "CorrimontMenulet/sidebar/Places.h"

#include "CorrimontMenulet/sidebar/LinuxFolderIcon.h"
#include "CorrimontMenulet/sidebar/SamePath.h"
#include "platform/bundle/Bundle.h"
#include "platform/files/Files.h"
#include "platform/icons/CustomIcon.h"
#include "platform/log/Log.h"
#include "platform/places/BookmarkLines.h"
#include "platform/places/FavoritesList.h"
#include "platform/places/FileUrl.h"
#include "platform/places/UserPlaces.h"

namespace menulet::sidebar {

namespace {

std::string resource(const std::string& name) {
    return platform::bundle::mainBundlePath().value_or("") + "/Contents/Resources/" + name;
}

// The folder's name as a place's title: its last path component.
std::string titleFor(const std::string& folderPath) {
    std::string path = folderPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos || path == "/" ? path : path.substr(slash + 1);
}

void logUserPlacesEdit(const platform::places::UserPlacesEdit& edit) {
    using platform::places::UserPlacesEdit;
    if (edit.outcome == UserPlacesEdit::NotXbel)
        platform::log::line("KDE places left unchanged: " + edit.detail);
    else if (edit.outcome == UserPlacesEdit::WriteFailed)
        platform::log::line("KDE places not written: " + edit.detail);
}

// The GTK bookmarks; nullopt, logged, when they may not be changed.
std::optional<platform::places::FavoritesList> openFavorites() {
    std::string refusal;
    auto favorites =
        platform::places::FavoritesList::open(platform::places::bookmarksFilePath(), &refusal);
    if (!favorites)
        platform::log::line("GTK bookmarks left unchanged: " + refusal);
    return favorites;
}

} // namespace

void addNookdirToPlaces(const std::string& folderPath) {
    const std::string url = platform::places::fileUrlForPath(folderPath);
    auto favorites = openFavorites();

    // The icon is set whether or not the list opened; its outcome is not examined.
    if (const auto family = platform::icons::IconFamily::load(resource("corrimont.icns")))
        (void)platform::icons::setFolderIcon(*family, folderPath);
    hideMacIconFile(folderPath);
    const std::string picture = resource("corrimont.png");
    const bool havePicture = platform::files::exists(picture);
    if (havePicture)
        setLinuxFolderIcon(folderPath, picture);

    if (favorites)
        (void)favorites->insertLast(url); // a list that cannot be read or written stays as it was

    // KDE keeps its places apart from the GTK bookmarks; the panel shows a picture's path as
    // its icon.
    logUserPlacesEdit(platform::places::addUserPlace(
        platform::places::userPlacesFilePath(),
        {url, titleFor(folderPath), havePicture ? picture : "folder-cloud"}));
}

void removeNookdirFromPlaces(const std::string& folderPath) {
    // KDE's places are a list of their own, edited whatever became of the GTK bookmarks.
    logUserPlacesEdit(platform::places::removeUserPlaces(
        platform::places::userPlacesFilePath(),
        [&](const std::string& path) { return samePath(path, folderPath); }));

    auto favorites = openFavorites();
    if (!favorites)
        return;
    bool removedAny = false;
    for (const auto& item : favorites->snapshot()) {
        if (item.displayName() == "AirDrop")
            continue;
        const auto path = item.resolve();
        if (!path || !samePath(*path, folderPath))
            continue;
        (void)favorites->remove(item);
        (void)platform::icons::removeCustomIcon(folderPath);
        removedAny = true;
    }
    // Once, however many entries went: each step logs what stopped it.
    if (removedAny) {
        clearLinuxFolderIcon(folderPath);
        unhideMacIconFile(folderPath);
    }
}

} // namespace menulet::sidebar
