#pragma once
// The structures org.kde.StatusNotifierItem passes, with their D-Bus marshalling.

#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QString>
#include <array>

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

// The sides of the pictures offered, in device pixels whatever the application's scale: what
// panels ask for at 1x and at the scales above it (GNOME's 32-pixel icon at 2x takes the 64).
inline constexpr std::array<int, 6> iconSides{16, 22, 24, 32, 48, 64};

// The icon at each of iconSides, each from the best of sources for it: the one of that size,
// else the smallest larger one made smaller, else the largest made larger. Empty with no
// source.
SniIconPixmapList pixmapsOf(const QList<QImage>& sources);

QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);

// Makes the types above known to QtDBus; safe to call more than once.
void registerSniTypes();

} // namespace platform::ui::sni

Q_DECLARE_METATYPE(platform::ui::sni::SniIconPixmap)
Q_DECLARE_METATYPE(platform::ui::sni::SniToolTip)
