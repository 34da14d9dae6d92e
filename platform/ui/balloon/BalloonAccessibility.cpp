/*
 * Gives balloon windows the notification role, gathers their spoken text and raises the alert when
 * one appears. The role depends on a class name kept in a static, which the installer fills before
 * it registers the factory that reads it.
 */
#include "platform/ui/balloon/BalloonAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QStringList>

namespace platform::ui {

namespace {

// Qt's factories are plain functions: the balloon's class name waits here.
QString& balloonClassName() {
    static QString name;
    return name;
}

QAccessibleInterface* balloonInterface(const QString& className, QObject* object) {
    // Asked for each class of an object's chain, most derived first.
    if (!object || !object->isWidgetType() || className != balloonClassName())
        return nullptr;
    // Qt takes ownership of the interface returned here.
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

} // namespace

void installBalloonAccessibility(const QMetaObject& balloonClass) {
    // The static's initialiser runs once, which keeps a later call from changing the name or
    // adding a second factory.
    static const bool installed = [&] {
        balloonClassName() = QLatin1String(balloonClass.className());
        QAccessible::installFactory(balloonInterface);
        return true;
    }();
    (void)installed;
}

QString balloonSpokenText(const QWidget& content) {
    QStringList parts;
    // Searches every level below content and takes hidden labels too.
    for (const QLabel* label : content.findChildren<QLabel*>()) {
        const QString said =
            label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        if (!said.isEmpty())
            parts << said;
    }
    return parts.join(QLatin1Char(' '));
}

void announceBalloon(QWidget& balloon) {
    QAccessibleEvent alert(&balloon, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace platform::ui
