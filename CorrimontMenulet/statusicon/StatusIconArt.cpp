#include "CorrimontMenulet/statusicon/StatusIconArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace menulet::statusicon {
namespace {

// In parts of the square's side, as the status item's 44-pixel picture has them.
constexpr double marginPart = 1.0 / 22;
constexpr double radiusPart = 0.19;
constexpr double apexPart = 0.25;     // from the square's top
constexpr double headBasePart = 0.63; //
constexpr double stemEndPart = 0.83;  //
constexpr double headHalfPart = 0.26; // of the square's side, either side of the middle
constexpr double stemHalfPart = 0.11; //

int whole(double v) {
    return int(std::lround(v));
}

} // namespace

QImage drawStatusIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int margin = std::max(1, whole(size * marginPart));
    const int side = size - 2 * margin;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x6F, 0xB2));
    const double radius = side * radiusPart;
    painter.drawRoundedRect(QRectF(margin, margin, side, side), radius, radius);

    // The arrow's straight edges on whole pixels: its middle on a pixel edge for even sizes,
    // with a stem and a head base of even widths; on a pixel's middle for odd ones.
    const double middle = size / 2.0;
    const int parity = size % 2;
    const auto halfWidth = [&](double part) {
        return (2 * std::max(1, whole(side * part - parity / 2.0)) + parity) / 2.0;
    };
    const double head = halfWidth(headHalfPart), stem = halfWidth(stemHalfPart);
    const double apex = margin + whole(side * apexPart);
    const double base = margin + whole(side * headBasePart);
    const double end = margin + whole(side * stemEndPart);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({{middle, apex},
                                   {middle + head, base},
                                   {middle + stem, base},
                                   {middle + stem, end},
                                   {middle - stem, end},
                                   {middle - stem, base},
                                   {middle - head, base}}));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace menulet::statusicon
