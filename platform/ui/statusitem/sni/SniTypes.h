#pragma once
// The structures org.kde.StatusNotifierItem passes, with their D-Bus marshalling.

#include <QByteArray>
#include <QDBusArgument>
#include <QIcon>
#include <QList>
#include <QString>

namespace platform::ui::sni {

// (iiay): one size of a picture, ARGB32 in network byte order.
struct SniIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniIconPixmapList = QList<SniIconPixmap>;

// (sa(iiay)ss): icon name, icon, title, description.
struct SniToolTip {
    QString iconName;
    SniIconPixmapList icon;
    QString title;
    QString description;
};

// The icon at the sizes panels ask for most; empty for a null icon.
SniIconPixmapList pixmapsOf(const QIcon& icon);

QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);

// Makes the types above known to QtDBus; safe to call more than once.
void registerSniTypes();

} // namespace platform::ui::sni

Q_DECLARE_METATYPE(platform::ui::sni::SniIconPixmap)
Q_DECLARE_METATYPE(platform::ui::sni::SniToolTip)
