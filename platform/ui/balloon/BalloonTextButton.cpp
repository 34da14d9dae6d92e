#include "platform/ui/balloon/BalloonTextButton.h"

namespace platform::ui {

BalloonTextButton::BalloonTextButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("balloonTextButton"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void BalloonTextButton::paintEvent(QPaintEvent*) {
    // The content beneath shows the text.
}

} // namespace platform::ui
