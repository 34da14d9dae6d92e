/*
 * Turns the icon's source images into the pictures a tray host reads, and marshals them and the
 * tooltip for D-Bus. For each side in iconSides, the best source is picked, scaled if need be,
 * then packed as bytes in network order. The operators write and read the fields in one fixed
 * order, which is the wire signature, so both directions must change together. registerSniTypes
 * has to run before a value of these types goes over the bus.
 */
#include "platform/ui/statusitem/sni/SniTypes.h"

#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>
#include <algorithm>

namespace platform::ui::sni {

namespace {

int sideOf(const QImage& image) {
    return std::max(image.width(), image.height());
}

// With sources of 16, 64 and 32 and a side of 24, the 16 is taken first, the 64 replaces it for
// being large enough, and the 32 replaces that for being nearer. The pointer returned points into
// sources and is null when no source holds a picture.
const QImage* bestSourceFor(int side, const QList<QImage>& sources) {
    const QImage* best = nullptr;
    for (const QImage& source : sources) {
        if (source.isNull())
            continue;
        if (!best) {
            best = &source;
            continue;
        }
        const int have = sideOf(*best), offered = sideOf(source);
        // Larger than needed beats smaller; of two larger ones, the nearer; of two smaller
        // ones, the larger.
        if ((have < side && offered > have) || (offered >= side && offered < have))
            best = &source;
    }
    return best;
}

} // namespace

SniIconPixmapList pixmapsOf(const QList<QImage>& sources) {
    SniIconPixmapList list;
    for (const int side : iconSides) {
        const QImage* source = bestSourceFor(side, sources);
        if (!source)
            return {};
        // The aspect ratio is kept: a 100x50 source becomes 64x32 for side 64, so the width and
        // height sent are read from the result.
        QImage image = sideOf(*source) == side ? *source
                                               : source->scaled(side, side, Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation);
        // Each pixel is now one 32-bit word with alpha in its top byte, so the big-endian swap
        // below yields the bytes A, R, G, B on any machine.
        image = image.convertToFormat(QImage::Format_ARGB32);
        SniIconPixmap pixmap{image.width(), image.height(), {}};
        pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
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
        // The list is an alias of a QList; this makes it known under the spelling the item's
        // Q_PROPERTY uses too.
        qRegisterMetaType<SniIconPixmapList>("platform::ui::sni::SniIconPixmapList");
        return true;
    }();
    (void)once;
}

} // namespace platform::ui::sni
