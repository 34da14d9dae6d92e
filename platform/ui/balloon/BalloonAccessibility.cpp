#include "platform/ui/balloon/BalloonAccessibility.h"

#include "platform/ui/balloon/BalloonWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QStringList>

namespace platform::ui {

namespace {

QAccessibleInterface* balloonInterface(const QString& className, QObject* object) {
    // Asked for each class of an object's chain, most derived first.
    auto* balloon = qobject_cast<BalloonWindow*>(object);
    if (!balloon || className != QLatin1String(BalloonWindow::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(balloon, QAccessible::Notification);
}

} // namespace

void installBalloonAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(balloonInterface);
        return true;
    }();
    (void)installed;
}

QString balloonSpokenText(const QWidget& content) {
    QStringList parts;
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
