/*
 * Turns icons into the raw pictures a StatusNotifierItem host reads, and moves those pictures and
 * the tooltip through D-Bus messages. A tooltip contains a pixmap list, so its operators rely on
 * the pixmap ones. registerSniTypes must run before an object with such properties goes on the
 * bus.
 */
#include "platform/ui/statusitem/sni/SniTypes.h"

#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>

namespace platform::ui::sni {

SniIconPixmapList pixmapsOf(const QIcon& icon) {
    SniIconPixmapList list;
    if (icon.isNull())
        return list;
    for (const int side : {16, 22, 32, 48}) {
        const QImage image =
            icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // Width and height come from the image, not from side: an icon may return a smaller
        // picture than asked for, and the byte count must match the stated size.
        SniIconPixmap pixmap{image.width(), image.height(), {}};
        // Four bytes for each pixel: a 22 by 22 picture takes 1936.
        pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
        // Pixels go out row by row, each as alpha, red, green, blue whatever the machine's byte
        // order: 0xFF102030 becomes the bytes FF 10 20 30.
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list.append(pixmap);
    }
    return list;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& pixmap) {
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniIconPixmap& pixmap) {
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.icon << tip.title << tip.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.icon >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}

void registerSniTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<SniIconPixmap>();
        qDBusRegisterMetaType<SniIconPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        // The IconPixmap properties name the list by this alias.
        qRegisterMetaType<SniIconPixmapList>("platform::ui::sni::SniIconPixmapList");
        return true;
    }();
    (void)once;
}

} // namespace platform::ui::sni
