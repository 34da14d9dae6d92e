#pragma once
// How a balloon presents itself to assistive technology: as a notification whose name is its
// text, which screen readers speak when it shows (AT-SPI's "showing" state change, and Qt's
// alert event where the platform's bridge passes that on).

#include <QString>

class QWidget;
struct QMetaObject;

namespace platform::ui {

// Makes Qt give every window of balloonClass (the balloon window's, as the window hands it
// down) the notification role; the first call's class holds, later calls change nothing.
void installBalloonAccessibility(const QMetaObject& balloonClass);

// What the balloon says: its content's labels, each by its accessible name where it has one
// (the text before it was broken into lines), else by its text.
QString balloonSpokenText(const QWidget& content);

// Tells assistive technology that balloon has just appeared.
void announceBalloon(QWidget& balloon);

} // namespace platform::ui
