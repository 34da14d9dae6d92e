#pragma once
// The product's icon in the hicolor icon theme, as a StatusNotifierItem names it to a panel
// (IconName, IconThemePath). A panel that takes the name looks it up in its own theme
// folders and in the one the item names, and may draw nothing when it is in neither: the
// name is only offered where the icon is.

#include <QString>
#include <QStringList>

namespace platform::ui {

struct ThemedIcon {
    QString name;      // empty: not found
    QString themePath; // the folder holding hicolor/, as IconThemePath names it
};

// `name` in the first of iconFolders (each a folder holding icon themes, like
// "/usr/share/icons") whose hicolor theme has it, as a PNG of one size or a scalable SVG,
// and has its index: a panel's icon loader (GTK's) knows a theme's folders only from it.
ThemedIcon findThemedIcon(const QString& name, const QStringList& iconFolders);

// The pictures of `name` in iconFolder's hicolor theme: its PNGs, of any size.
QStringList themedIconFiles(const QString& name, const QString& iconFolder);

// The folders desktops look for icon themes in, in their order: "icons" in $XDG_DATA_HOME
// and in each of $XDG_DATA_DIRS (their defaults where unset).
QStringList desktopIconFolders();

} // namespace platform::ui
