#include "TrayStatusItem.h"

#include "QtStatusMenu.h"

#include <QCursor>
#include <QMenu>
#include <QPixmap>

namespace platform::ui {
namespace {

// An icon from the file, or a null icon when it cannot be read.
QIcon loadIcon(const std::string& path) {
    QPixmap picture;
    if (!picture.load(QString::fromStdString(path)))
        return {};
    return QIcon(picture);
}

} // namespace

TrayStatusItem::TrayStatusItem() {
    QObject::connect(&icon_, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         QMenu* menu = icon_.contextMenu();
                         // The right click opens the menu through the tray host already.
                         if (!menu || reason != QSystemTrayIcon::Trigger)
                             return;
                         const QRect g = icon_.geometry();
                         menu->popup(g.isValid() ? g.bottomLeft() : QCursor::pos());
                     });
}

bool TrayStatusItem::setImage(const std::string& path) {
    const QIcon picture = loadIcon(path);
    if (picture.isNull()) {
        // Without its picture the item still takes clicks and shows its tool tip.
        QPixmap blank(22, 22);
        blank.fill(Qt::transparent);
        icon_.setIcon(QIcon(blank));
    } else {
        icon_.setIcon(picture);
    }
    icon_.show();
    return !picture.isNull();
}

bool TrayStatusItem::setAlternateImage(const std::string& path) {
    alternate_ = loadIcon(path);
    return !alternate_.isNull();
}

void TrayStatusItem::setMenu(StatusMenu& menu) {
    if (auto* qtMenu = dynamic_cast<QtStatusMenu*>(&menu))
        icon_.setContextMenu(qtMenu->menu());
}

void TrayStatusItem::setToolTip(const std::string& text) {
    icon_.setToolTip(QString::fromStdString(text));
}

Rect TrayStatusItem::frame() const {
    const QRect g = icon_.geometry();
    if (!g.isValid())
        return {};
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

} // namespace platform::ui
