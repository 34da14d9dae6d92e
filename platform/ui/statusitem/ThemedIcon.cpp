/*
 * Finds an icon by name in hicolor theme folders on disk. findThemedIcon() takes the first given
 * folder that has both an index.theme and the icon, as a PNG of some size or a scalable SVG, so
 * the order of the list sets the precedence. desktopIconFolders() builds such a list, the user's
 * own folder first.
 */
#include "platform/ui/statusitem/ThemedIcon.h"

#include <QDir>
#include <QFileInfo>

namespace platform::ui {
namespace {

// The theme's folders for one picture size (16x16, 22x22, ...: "apps" below each).
QStringList sizeFolders(const QString& iconFolder) {
    // The order is that of text, not of size: 128x128 comes before 16x16. A missing folder gives
    // an empty list.
    return QDir(iconFolder + QStringLiteral("/hicolor"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

QStringList themedIconFiles(const QString& name, const QString& iconFolder) {
    QStringList files;
    if (name.isEmpty() || iconFolder.isEmpty())
        return files;
    for (const QString& size : sizeFolders(iconFolder)) {
        const QString file =
            QStringLiteral("%1/hicolor/%2/apps/%3.png").arg(iconFolder, size, name);
        if (QFileInfo(file).isFile())
            files << file;
    }
    return files;
}

ThemedIcon findThemedIcon(const QString& name, const QStringList& iconFolders) {
    for (const QString& folder : iconFolders) {
        if (folder.isEmpty())
            continue;
        const QString svg = QStringLiteral("%1/hicolor/scalable/apps/%2.svg").arg(folder, name);
        if (!QFileInfo(folder + QStringLiteral("/hicolor/index.theme")).isFile())
            continue;
        // The folder returned may differ in spelling from the one passed in: "/usr/share//icons"
        // becomes "/usr/share/icons".
        if (!themedIconFiles(name, folder).isEmpty() || QFileInfo(svg).isFile())
            return {name, QDir::cleanPath(folder)};
    }
    return {};
}

QStringList desktopIconFolders() {
    // The XDG base directories, as the desktops' icon loaders read them.
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    // Empty parts are skipped, so a value of ":" alone also falls back to the defaults below.
    QStringList data = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    if (data.isEmpty())
        data = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    QStringList folders{home + QStringLiteral("/icons")};
    for (const QString& dir : data)
        folders << dir + QStringLiteral("/icons");
    return folders;
}

} // namespace platform::ui
