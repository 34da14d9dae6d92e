/*
 * Paints a ring and a cross by hand and leaves press and click handling to QAbstractButton.
 */
#include "platform/ui/balloon/BalloonCloseButton.h"

#include <QPainter>

namespace platform::ui {

BalloonCloseButton::BalloonCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("balloonCloseButton"));
    setAccessibleName(tr("Close"));
    setToolTip(tr("Close"));
    // A click here leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

QSize BalloonCloseButton::sizeHint() const {
    return {14, 14};
}

void BalloonCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 14 by 14 the ring spans 1 to 13, which leaves room for the pen's outer half (0.75); the
    // cross spans 5 to 9.
    const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown())
        painter.setBrush(QColor(255, 255, 255, 80));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(ring);
    const QRectF cross = ring.adjusted(4, 4, -4, -4);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

} // namespace platform::ui
